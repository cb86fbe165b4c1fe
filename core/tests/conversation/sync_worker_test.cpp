/*
 * Checks how rows of the sync_queue table become gateway calls and what the table holds after a
 * success, a refusal or a lost connection. Tests insert rows with plain SQL, let a scripted
 * gateway record and answer the calls, then compare the recorded calls with the rows that remain.
 * The earlier tests run one pass at a time through drain(), which returns when the pass is over.
 * The later ones start the background worker through with_worker(), where dropping the handle is
 * what makes the worker stop.
 */
#include "vel/conversation/sync_worker.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include <boost/asio/this_coro.hpp>

#include "store_fixture.hpp"
#include "vel/async/timeout.hpp"
#include "vel/conversation/messages.hpp"
#include "vel/conversation/sync_queue.hpp"

namespace vel::conversation {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using test::ok;
using test::Rows;
using namespace std::chrono_literals;

// The log lookups below ask for this target; lines logged under another one would not meet the
// expected counts.
constexpr std::string_view kSyncTarget = "vel_core::conversation::sync";

// A gateway stand-in for the worker's requests: records each call and answers from a script.
class ScriptedGateway {
 public:
  using Answer = std::function<Result<Json>(std::string_view method, const Json& params)>;

  // Without a script, record() answers with an empty object, which the worker takes as success.
  explicit ScriptedGateway(Answer answer = {}) : answer_(std::move(answer)) {}

  // The callable keeps a pointer to this gateway, so the gateway must outlive the pass or worker
  // that uses it. A call is recorded when it is made, not when its result is awaited, because
  // record() runs before the ready() coroutine is created.
  GatewayCall request() {
    return [this](std::string_view method, Json params) { return ready(record(method, std::move(params))); };
  }
  // Hands out a copy made under the lock, so a test can walk the list while a worker may still be
  // adding to it.
  std::vector<std::pair<std::string, Json>> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::size_t count() const {
    std::lock_guard lock(mu_);
    return calls_.size();
  }

 private:
  // Takes the result by value so that the coroutine frame owns it until the caller awaits it.
  static asio::awaitable<Result<Json>> ready(Result<Json> r) { co_return r; }
  // The lock covers the recording and the copying of the script, not the script's own run. A
  // script may therefore call count() on this gateway or drop the worker's handle without meeting
  // a held mutex. Recording comes first, so calls that are then refused count as well.
  Result<Json> record(std::string_view method, Json params) {
    Answer answer;
    {
      std::lock_guard lock(mu_);
      calls_.emplace_back(std::string(method), params);
      answer = answer_;
    }
    if (!answer) return Json::object();
    return answer(method, params);
  }

  mutable std::mutex mu_;
  std::vector<std::pair<std::string, Json>> calls_;
  Answer answer_;
};

// An answer in which the gateway says no, unlike backend_unreachable, where no answer came. The
// worker treats the two differently: a refusal can add to a row's attempts, a lost connection does
// not.
CoreError gateway_refusal(std::string_view message) {
  return CoreError::request_refused(Json{{"code", "INVALID_REQUEST"}, {"message", message}});
}

struct SyncWorker : test::StoreTest {
  // Writes the row by SQL so that tests can store broken payloads, unknown kinds and a starting
  // attempt count. The texts are pasted in as they are, so they must not contain a single quote.
  // Every row gets the same created_at_ms, so that column cannot tell rows apart when order
  // matters.
  void add_row(std::string_view kind, std::string_view payload, int attempts = 0) {
    exec("INSERT INTO sync_queue (kind, payload_json, created_at_ms, attempts) VALUES ('" + std::string(kind) + "', '" +
         std::string(payload) + "', 1, " + std::to_string(attempts) + ")");
  }
  // Blocks until one pass has ended, which lets tests read calls and rows straight afterwards
  // without polling. `request` is a local that outlives the pass for the same reason.
  void drain(ScriptedGateway& gw) {
    auto request = gw.request();
    vel::testing::run_coro([&]() { return drain_sync_queue(store, request); });
  }
  // Runs a worker; `body` (a coroutine) drives it and drops the handle. Returns when the worker ended.
  void with_worker(ScriptedGateway& gw, SyncWorkerOptions options,
                   std::function<asio::awaitable<void>(std::optional<SyncWorkerHandle>&)> body) {
    auto request = gw.request();
    vel::testing::run_coro([&]() -> asio::awaitable<void> {
      // Lives in this coroutine's frame. The body can reset it early; if it is still set when the
      // body returns, it is destroyed here, so the worker is told to stop either way.
      std::optional<SyncWorkerHandle> handle;
      auto ex = co_await asio::this_coro::executor;
      handle.emplace(spawn_sync_worker(ex, store, request, options));
      co_await body(handle);
    });
  }
  // Waits (polling) until `done` holds or two seconds pass.
  template <class Pred>
  static asio::awaitable<bool> eventually(Pred done) {
    // 400 rounds of 5 ms make up the two seconds.
    for (int i = 0; i < 400; ++i) {
      if (done()) co_return true;
      co_await async::sleep_for(5ms);
    }
    // Checks once more, so a condition that came true during the last sleep still counts.
    co_return done();
  }
  // Shows the row as "attempts|last_error". ifnull is needed because joining a NULL with || gives
  // NULL in SQLite; an untouched row thus reads "0|". It looks at the first row returned, so it
  // suits tests that keep at most one row in the table.
  std::string row_state() {
    Rows r = query("SELECT attempts || '|' || ifnull(last_error, '') FROM sync_queue");
    return r.empty() ? "gone" : r.front();
  }
};

// Each case puts one row in the table, runs one pass against a gateway that accepts everything,
// and compares the calls made and the state of the row.
TEST_F(SyncWorker, EachKindIsSentInTheFormTheGatewayTakes) {
  struct Case {
    const char* kind;
    std::string payload;
    std::vector<std::pair<std::string, Json>> calls;
    std::string state;  // "gone" or "attempts|last_error"
  };
  // 600 characters against the 512 expected in the table below: the label is cut, not refused.
  const std::string long_title(600, 'x');
  std::string emoji_title;
  // 300 emoji are 600 UTF-16 units, and the 256 expected back are 512. The limit is therefore
  // counted in UTF-16 units: counting code points would keep all 300, counting bytes would keep
  // 128.
  for (int i = 0; i < 300; ++i) emoji_title += "\xF0\x9F\x98\x80";  // two UTF-16 units each
  std::string emoji_label;
  for (int i = 0; i < 256; ++i) emoji_label += "\xF0\x9F\x98\x80";
  // Titles are trimmed, and one that is blank after trimming clears the label with null. Kinds
  // that send nothing still lose their row, but their payload must parse: the broken upsert_conv
  // counts a failure. Types are strict too, so `pinned` given as 1 is taken as missing. Rows that
  // fail on their payload cause no gateway call.
  const std::vector<Case> cases{
      {"rename_conv", R"({"id":"agent:main:a","title":" Plans "})",
       {{"sessions.patch", {{"key", "agent:main:a"}, {"label", "Plans"}}}}, "gone"},
      {"rename_conv", R"({"id":"a","title":"  "})", {{"sessions.patch", {{"key", "a"}, {"label", nullptr}}}}, "gone"},
      {"rename_conv", R"({"id":"a","title":")" + long_title + R"("})",
       {{"sessions.patch", {{"key", "a"}, {"label", std::string(512, 'x')}}}}, "gone"},
      {"rename_conv", R"({"id":"a","title":")" + emoji_title + R"("})",
       {{"sessions.patch", {{"key", "a"}, {"label", emoji_label}}}}, "gone"},
      {"pin_conv", R"({"id":"a","pinned":true})", {{"sessions.patch", {{"key", "a"}, {"pinned", true}}}}, "gone"},
      {"delete_conv", R"({"id":"a"})",
       {{"chat.abort", {{"sessionKey", "a"}}},
        {"sessions.patch", {{"key", "a"}, {"archived", true}}},
        {"sessions.delete", {{"key", "a"}, {"archivedOnly", true}, {"deleteTranscript", true}}}},
       "gone"},
      {"upsert_conv", R"({"id":"a"})", {}, "gone"},
      {"append_msg", R"({"id":"m"})", {}, "gone"},
      {"frobnicate", R"({"id":"a"})", {}, "gone"},
      {"upsert_conv", "{oops", {}, "1|internal error: sync: bad payload_json: "},
      {"pin_conv", R"({"id":"a","pinned":1})", {}, "1|internal error: sync: pin_conv missing pinned"},
      {"rename_conv", R"({"title":"x"})", {}, "1|internal error: sync: missing field `id`"},
      {"rename_conv", R"({"id":"a","title":7})", {}, "1|internal error: sync: missing field `title`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.payload.substr(0, 60));
    // Failing cases leave their row behind, and row_state() expects at most one.
    exec("DELETE FROM sync_queue");
    add_row(c.kind, c.payload);
    ScriptedGateway gw;
    drain(gw);
    EXPECT_EQ(gw.calls(), c.calls);
    // Compares the start only, because the JSON parser's own text follows "bad payload_json: ".
    EXPECT_TRUE(row_state().starts_with(c.state)) << row_state();
  }
}

// The payload "{}" has no id, yet the row is dropped as unknown and not counted as a missing
// field: the kind decides before the fields are looked at.
TEST_F(SyncWorker, AnUnknownKindIsLoggedAndDropped) {
  vel::testing::LogCapture logs;
  add_row("frobnicate", "{}");
  ScriptedGateway gw;
  drain(gw);
  EXPECT_EQ(logs.find(kSyncTarget, spdlog::level::warn, "sync: unknown kind — dropping kind=frobnicate").size(), 1u);
  EXPECT_EQ(row_state(), "gone");
}

// Row a succeeds, row b's rename is refused and dropped with a warning, and row c's pin is refused
// and kept with one attempt. A refusal in the middle does not end the pass, since c is still sent
// after b.
TEST_F(SyncWorker, ARefusedLabelIsFinalButOtherRefusalsCount) {
  vel::testing::LogCapture logs;
  add_row("rename_conv", R"({"id":"a","title":"Plans"})");
  add_row("rename_conv", R"({"id":"b","title":"Plans"})");
  add_row("pin_conv", R"({"id":"c","pinned":true})");
  // Picks the answer by session key, so it does not depend on the order of the calls.
  ScriptedGateway gw([](std::string_view, const Json& params) -> Result<Json> {
    if (params.value("key", "") == "b") return fail(gateway_refusal("label already in use: Plans"));
    if (params.value("key", "") == "c") return fail(gateway_refusal("cannot pin an archived session; restore it first"));
    return Json::object();
  });
  drain(gw);
  EXPECT_EQ(query("SELECT kind, attempts FROM sync_queue"), Rows{"pin_conv|1"});
  auto refused = logs.find(kSyncTarget, spdlog::level::warn, "sync: rename refused by the gateway");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].message.find("label already in use: Plans"), std::string::npos) << refused[0].message;
}

// Row a starts at 7, so a single failure brings it to 8, the count at which rows are no longer
// fetched.
TEST_F(SyncWorker, TheEighthCountedFailureGivesTheRowUp) {
  vel::testing::LogCapture logs;
  add_row("pin_conv", R"({"id":"a","pinned":false})", 7);
  add_row("pin_conv", R"({"id":"b","pinned":false})", 8);  // already given up: never fetched
  ScriptedGateway gw([](std::string_view, const Json&) -> Result<Json> { return fail(gateway_refusal("nope")); });
  drain(gw);
  drain(gw);
  // Two passes, one call: the first pass sends row a, and the second finds both rows at 8 and
  // sends nothing.
  EXPECT_EQ(gw.count(), 1u);
  EXPECT_EQ(query("SELECT attempts FROM sync_queue ORDER BY id"), (Rows{"8", "8"}));
  // Rows that were given up stay in the table and are still counted.
  EXPECT_EQ(ok(await(count_sync_queue(store))), 2);
  auto failed = logs.find(kSyncTarget, spdlog::level::warn, "sync: dispatch failed");
  ASSERT_EQ(failed.size(), 1u);
  // The warning carries the count before this failure, 7, while the table already holds 8.
  EXPECT_NE(failed[0].message.find("attempts=7"), std::string::npos) << failed[0].message;
  EXPECT_EQ(logs.find(kSyncTarget, spdlog::level::err, "sync: row permanently failed — manual intervention needed").size(),
            1u);
  EXPECT_EQ(query("SELECT last_error FROM sync_queue WHERE attempts = 8 LIMIT 1"),
            Rows{R"(backend error (0): {"code":"INVALID_REQUEST","message":"nope"})"});
}

// An unreachable gateway or a cancelled request says nothing about the row itself, so no attempt
// is counted and no error is stored. The pass stops at the first such error: one call for four
// waiting rows.
TEST_F(SyncWorker, AGoneConnectionCountsNothingAndEndsThePass) {
  for (const char* id : {"a", "b", "c"}) add_row("rename_conv", std::string(R"({"id":")") + id + R"(","title":"t"})");
  add_row("delete_conv", R"({"id":"d"})");
  // The same four rows serve all three errors, which works because none of the passes changes
  // them.
  for (const CoreError& gone : {CoreError::backend_unreachable("gateway connection closed"),
                                CoreError::backend_unreachable("sessions.patch timed out after 30s"),
                                CoreError::cancelled()}) {
    SCOPED_TRACE(gone.display());
    ScriptedGateway gw([&](std::string_view, const Json&) -> Result<Json> { return fail(gone); });
    drain(gw);
    EXPECT_EQ(gw.count(), 1u);
    EXPECT_EQ(query("SELECT attempts || ifnull(last_error, '') FROM sync_queue"), (Rows{"0", "0", "0", "0"}));
  }
  ScriptedGateway back;
  drain(back);
  EXPECT_EQ(back.count(), 6u);  // three renames, and the delete's three steps (no run to wait for)
  EXPECT_EQ(ok(await(count_sync_queue(store))), 0);
}

// A run that ends after its session is deleted writes the session again: the deletion stops the
// session's runs and waits for each to end before it archives and deletes. The gateway can still
// count a run it reported ended as active for a moment: that refusal of the archive is asked
// again, any other is the row's failure.
TEST_F(SyncWorker, ADeletionStopsTheSessionsRunsAndWaitsForTheirEndFirst) {
  using Calls = std::vector<std::pair<std::string, Json>>;
  const std::pair<std::string, Json> abort{"chat.abort", {{"sessionKey", "agent:main:d"}}};
  // One wait is sent per run id that chat.abort returned, in that order, each with a limit of 5000
  // ms.
  const std::pair<std::string, Json> wait1{"agent.wait", {{"runId", "r1"}, {"timeoutMs", 5000}}};
  const std::pair<std::string, Json> wait2{"agent.wait", {{"runId", "r2"}, {"timeoutMs", 5000}}};
  const std::pair<std::string, Json> archive{"sessions.patch", {{"key", "agent:main:d"}, {"archived", true}}};
  const std::pair<std::string, Json> remove{
      "sessions.delete", {{"key", "agent:main:d"}, {"archivedOnly", true}, {"deleteTranscript", true}}};
  const Json two_runs{{"ok", true}, {"aborted", true}, {"runIds", {"r1", "r2"}}};
  const CoreError gone = CoreError::backend_unreachable("gateway connection closed");
  // The refusal text on which the archive is asked again; the last case shows that another text
  // under the same code counts as a failure.
  static constexpr const char* kActiveRun = "Cannot archive a session with an active run.";
  struct Case {
    const char* name;
    Result<Json> stopped;  // chat.abort's answer
    Result<Json> ended;    // agent.wait's answer
    Calls calls;
    std::string state;  // "gone", or the row's "attempts|last_error"
    int archive_refusals = 0;   // how many times the archive is refused first
    std::string refusal = kActiveRun;
  };
  const Json no_run{{"ok", true}, {"aborted", false}, {"runIds", Json::array()}};
  const Json run_ended{{"status", "ok"}};
  // Only a lost connection or a refused archive holds the deletion back. A refused stop or a wait
  // that times out does not: archive and delete follow all the same. When the archive fails for
  // good, sessions.delete is not sent, so the session is not deleted unarchived.
  const std::vector<Case> cases{
      {"two runs stopped, each waited for", two_runs, run_ended, {abort, wait1, wait2, archive, remove}, "gone"},
      {"no run going", no_run, run_ended, {abort, archive, remove}, "gone"},
      {"a run still ending when the wait is up", two_runs, Json{{"status", "timeout"}},
       {abort, wait1, wait2, archive, remove}, "gone"},
      {"the stop refused", fail(gateway_refusal("unauthorized")), run_ended, {abort, archive, remove}, "gone"},
      {"the connection gone at the stop", fail(gone), run_ended, {abort}, "0|"},
      {"the connection gone while waiting", two_runs, fail(gone), {abort, wait1}, "0|"},
      {"the ended run still counted active twice", two_runs, run_ended,
       {abort, wait1, wait2, archive, archive, archive, remove}, "gone", 2},
      {"the archive refused for another reason", no_run, run_ended, {abort, archive},
       "1|backend error (0): {\"code\":\"INVALID_REQUEST\",\"message\":\"Cannot archive an agent's main session.\"}",
       1, "Cannot archive an agent's main session."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM sync_queue");
    add_row("delete_conv", R"({"id":"agent:main:d"})");
    // A countdown for this case. With 2, the first and second archive are refused and the third is
    // accepted, hence three archive calls in the expected list. Other methods do not use it up, as
    // the method is compared first.
    int refusals = c.archive_refusals;
    ScriptedGateway gw([&](std::string_view method, const Json&) -> Result<Json> {
      if (method == "chat.abort") return c.stopped;
      if (method == "agent.wait") return c.ended;
      if (method == "sessions.patch" && refusals-- > 0) return fail(gateway_refusal(c.refusal));
      return Json::object();
    });
    drain(gw);
    EXPECT_EQ(gw.calls(), c.calls);
    EXPECT_EQ(row_state(), c.state);
  }
}

// 120 rows make passes of 50, 50 and 20. The keys c0 to c119 show that order holds across passes
// as well as within one.
TEST_F(SyncWorker, PassesTakeFiftyRowsInQueueOrder) {
  vel::testing::LogCapture logs;
  for (int i = 0; i < 120; ++i)
    add_row("rename_conv", R"({"id":"c)" + std::to_string(i) + R"(","title":"t"})");
  ScriptedGateway gw;
  with_worker(gw, {.period = 20ms}, [&](std::optional<SyncWorkerHandle>& handle) -> asio::awaitable<void> {
    auto all_sent = [&] { return gw.count() == 120; };
    const bool sent = co_await eventually(all_sent);
    EXPECT_TRUE(sent);
    // The count reaches 120 when the last call is recorded, possibly before its row is deleted.
    // Dropping the handle here still lets the pass finish, so the table is empty afterwards.
    handle.reset();
  });
  std::vector<std::string> passes;
  for (const auto& r : logs.find(kSyncTarget, spdlog::level::debug, "sync: draining")) passes.push_back(r.message);
  // Passes that find no rows log no "draining" line, so the list ends at the third entry however
  // many empty passes follow.
  EXPECT_EQ(passes, (std::vector<std::string>{"sync: draining count=50", "sync: draining count=50",
                                              "sync: draining count=20"}));
  auto calls = gw.calls();
  ASSERT_EQ(calls.size(), 120u);
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].second["key"], "c" + std::to_string(i));
  EXPECT_EQ(ok(await(count_sync_queue(store))), 0);
  EXPECT_EQ(logs.find(kSyncTarget, spdlog::level::debug, "sync worker exiting").size(), 1u);
}

// With a period of one hour, the run can end within a minute only if dropping the handle breaks
// off the wait.
TEST_F(SyncWorker, DroppingTheHandleWhileWaitingEndsTheWorkerAtOnce) {
  vel::testing::LogCapture logs;
  ScriptedGateway gw;
  const auto started = std::chrono::steady_clock::now();
  with_worker(gw, {.period = std::chrono::hours(1)}, [&](std::optional<SyncWorkerHandle>& handle) -> asio::awaitable<void> {
    co_await async::sleep_for(20ms);  // the first (empty) pass is over; the worker waits
    handle.reset();
  });
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
  EXPECT_EQ(logs.find(kSyncTarget, spdlog::level::debug, "sync worker exiting").size(), 1u);
  EXPECT_EQ(logs.find(kSyncTarget, spdlog::level::debug, "sync: draining").size(), 0u);
}

// 60 rows are more than one pass takes. The handle goes during the very first call, yet the other
// 49 rows of that pass are still sent and 10 stay queued.
TEST_F(SyncWorker, DroppingTheHandleDuringAPassLetsThatPassFinishAndNoOther) {
  vel::testing::LogCapture logs;
  for (int i = 0; i < 60; ++i) add_row("pin_conv", R"({"id":"c)" + std::to_string(i) + R"(","pinned":true})");
  // The handle does not exist until with_worker() makes it, so the script reaches it through this
  // pointer. The body must set it before the first request arrives, because the script uses it
  // unchecked.
  std::optional<SyncWorkerHandle>* slot = nullptr;
  ScriptedGateway gw([&](std::string_view, const Json& params) -> Result<Json> {
    if (params["key"] == "c0") slot->reset();  // dropped while the first pass runs
    return Json::object();
  });
  with_worker(gw, {.period = 1ms}, [&](std::optional<SyncWorkerHandle>& handle) -> asio::awaitable<void> {
    slot = &handle;
    auto first_pass_sent = [&] { return gw.count() >= 50; };
    const bool sent = co_await eventually(first_pass_sent);
    EXPECT_TRUE(sent);
    co_await async::sleep_for(30ms);  // time for further passes, were there any
  });
  EXPECT_EQ(gw.count(), 50u);
  EXPECT_EQ(ok(await(count_sync_queue(store))), 10);
  EXPECT_EQ(logs.find(kSyncTarget, spdlog::level::debug, "sync worker exiting").size(), 1u);
}

// The row is added after the first pass has had time to find the table empty. The next regular
// pass is an hour away, so only wake() can get the row sent within the two seconds that
// eventually() allows.
TEST_F(SyncWorker, WakeStartsAPassWithoutWaitingForThePeriod) {
  ScriptedGateway gw;
  with_worker(gw, {.period = std::chrono::hours(1)}, [&](std::optional<SyncWorkerHandle>& handle) -> asio::awaitable<void> {
    co_await async::sleep_for(20ms);
    add_row("pin_conv", R"({"id":"a","pinned":true})");
    handle->wake();
    auto sent_one = [&] { return gw.count() == 1; };
    const bool sent = co_await eventually(sent_one);
    EXPECT_TRUE(sent);
    handle.reset();
  });
  EXPECT_EQ(ok(await(count_sync_queue(store))), 0);
}

}  // namespace
}  // namespace vel::conversation
