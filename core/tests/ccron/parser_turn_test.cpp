// The proposal turn against a scripted gateway (every request answered by the test, every
// request recorded) and the real conversational-cron state of a core on a scratch folder: the
// parser run and its clean-up, the context a turn sends, what the state holds after each
// outcome, and cancelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser_fixtures.hpp"
#include "vel/ccron/interpret.hpp"
#include "vel/ccron/parser_run.hpp"
#include "vel/ccron/pending.hpp"
#include "vel/ccron/propose.hpp"
#include "vel/ccron/state.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/support.hpp"

namespace vel::ccron {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using namespace fixtures;

// A gateway whose every method the test answers; unscripted methods fail.
class ScriptedGateway {
 public:
  using Handler = std::function<Result<Json>(const Json& params)>;
  // One recorded request, with its parameters as the code under test sent them, so a test can
  // check both the order and the content.
  struct Call {
    std::string method;
    Json params;
  };

  // A second handler for the same method replaces the first, so a test can change one answer
  // between turns and leave the rest of the script alone.
  void on(const std::string& method, Handler handler) { handlers_[method] = std::move(handler); }
  void reply(const std::string& method, Json payload) {
    // The payload is captured by value and handed out unchanged on each call, so unlike the queued
    // replies below this answer does not run out.
    on(method, [payload](const Json&) -> Result<Json> { return payload; });
  }
  // agent.wait answers these statuses in turn (a JSON value each: {"status": ...}).
  void wait_replies(std::vector<Json> replies) {
    // The queue sits behind a shared pointer because the lambda's call operator is const and could
    // not pop from a deque captured by value. Copies of the handler also share one position in the
    // script.
    auto queue = std::make_shared<std::deque<Json>>(replies.begin(), replies.end());
    on("agent.wait", [queue](const Json&) -> Result<Json> {
      // An empty script makes the very first wait fail, which is how the "wait request fails" case
      // below gets its error.
      if (queue->empty()) return fail(CoreError::internal("no more waits scripted"));
      Json next = queue->front();
      queue->pop_front();
      return next;
    });
  }
  // chat.history answers with the assistant texts in turn (the last one again when they run out).
  void parser_replies(std::vector<std::string> texts) {
    // The list needs at least one text, since the handler reads the front without checking for an
    // empty queue.
    auto queue = std::make_shared<std::deque<std::string>>(texts.begin(), texts.end());
    on("chat.history", [queue](const Json&) -> Result<Json> {
      std::string text = queue->front();
      // The last text stays queued. A script of one blank text therefore answers all four history
      // reads of the "no assistant text four times" case.
      if (queue->size() > 1) queue->pop_front();
      return Json{{"messages", Json::array({{{"role", "user"}, {"content", "prompt"}},
                                            {{"role", "assistant"}, {"content", text}}})}};
    });
  }

  // The callbacks hold a pointer to this gateway, so it has to stay where it is and outlive the
  // context and the coroutines started from it.
  cron::CronContext context(CoreClient client) {
    GatewayCall call = [this](std::string method, Json params) {
      return answer(std::move(method), std::move(params));
    };
    // Both call slots get the same function, so requests made through either one land in a single
    // ordered record. The last function returns a constant, which keeps what is read from it the
    // same from run to run.
    return cron::CronContext{client, call, call, [] { return std::int64_t{1'800'000'000'000}; }};
  }

  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.method);
    return out;
  }
  // Returns null when the method was not requested, and the pointer goes stale once another
  // request grows the vector. The tests use it only after a run has finished.
  const Call* first(const std::string& method) const {
    for (const Call& c : calls)
      if (c.method == method) return &c;
    return nullptr;
  }

  std::vector<Call> calls;

 private:
  // The parameters are taken by value because the coroutine keeps its own copies in its frame.
  // References to the caller's temporaries could dangle by the time the body runs.
  asio::awaitable<Result<Json>> answer(std::string method, Json params) {
    // Recording comes before the handler lookup, so a request that is refused or unscripted still
    // appears. That is why chat.abort shows up in expected lists of cases that never script it.
    calls.push_back({method, params});
    auto it = handlers_.find(method);
    if (it == handlers_.end()) co_return fail(CoreError::internal("unscripted method " + method));
    co_return it->second(params);
  }
  std::map<std::string, Handler> handlers_;
};

// Member order matters here: the folder comes first because both environment variables are built
// from its path, and the constructor body makes the client only after the environment and the
// credential store are in place. Destruction runs backwards, so the client goes before the things
// it was built on.
struct CoreOnScratch {
  CoreOnScratch() {
    auto c = core_client_new({"http://127.0.0.1:9", "ws://127.0.0.1:9", home.path() / "data", "en-US"});
    // A constructor cannot return a failure, so it throws, and gtest reports the exception as a
    // failed test instead of running on without a client.
    if (!c) throw std::runtime_error(c.error().display());
    client.emplace(std::move(*c));
  }
  vel::testing::TempDir home;
  vel::testing::ScopedEnv home_env{"HOME", home.path().c_str()};
  vel::testing::ScopedEnv state_env{"OPENCLAW_STATE_DIR", (home.path() / "state").c_str()};
  platform::ScopedCredentialStore scoped_store{std::make_shared<platform::MemoryCredentialStore>()};
  // Optional because the client can only be made in the constructor body, after the other members
  // have been initialised.
  std::optional<CoreClient> client;
};

// Runs a coroutine to its end from ordinary test code and hands back its value. The optional
// spares T a default constructor. The callable stays in the parameter until the coroutine is done,
// which matters when it is itself a coroutine lambda, because its captures live in that object and
// not in the coroutine frame.
template <class T>
T run_now(std::function<asio::awaitable<T>()> make) {
  std::optional<T> out;
  vel::testing::run_coro([&]() -> asio::awaitable<void> { out.emplace(co_await make()); });
  return std::move(*out);
}

// Reduces a result to "ok" or its error text, so that a failed comparison prints the actual error
// rather than just false.
std::string shown(const auto& r) { return r ? std::string("ok") : r.error().display(); }

// ---- the parser run --------------------------------------------------------------------------

class ParserRun : public ::testing::Test {
 protected:
  Result<std::string> run(ScriptedGateway& gw) {
    const cron::CronContext ctx = gw.context(*core_.client);
    return run_now<Result<std::string>>([&]() { return run_cron_parser(ctx, "PROMPT"); });
  }
  CoreOnScratch core_;
};

// Three kinds of status come out of this table: ok, completed and succeeded lead on to the history
// read, timeout and pending ask again up to three waits in total, and anything else ends the run
// at once with an error. Whichever it is, the session is archived and then deleted.
TEST_F(ParserRun, WaitsReadsAndCleansUpByWhatTheGatewayAnswers) {
  struct Case {
    const char* name;
    std::vector<Json> waits;
    std::string want;                  // the reply text, or the error's display text
    std::vector<std::string> methods;  // every request, in order
  };
  const std::vector<std::string> full = {"agent", "agent.wait", "chat.history", "sessions.patch", "sessions.delete"};
  // Puts the opening request and the clean-up pair around the part that differs. For example,
  // with({"agent.wait"}) gives agent, agent.wait, sessions.patch, sessions.delete.
  const auto with = [](std::vector<std::string> middle) {
    std::vector<std::string> m{"agent"};
    m.insert(m.end(), middle.begin(), middle.end());
    m.insert(m.end(), {"sessions.patch", "sessions.delete"});
    return m;
  };
  const std::vector<Case> cases = {
      {"ok at once", {{{"status", "ok"}}}, "{\"kind\":\"not_cron\"}", full},
      {"timeout, timeout, ok",
       {{{"status", "timeout"}}, {{"status", "timeout"}}, {{"status", "completed"}}},
       "{\"kind\":\"not_cron\"}",
       with({"agent.wait", "agent.wait", "agent.wait", "chat.history"})},
      // Still queued counts like a time-out.
      {"pending, then succeeded", {{{"status", "pending"}}, {{"status", "succeeded"}}}, "{\"kind\":\"not_cron\"}",
       with({"agent.wait", "agent.wait", "chat.history"})},
      // A run still going after the last wait is stopped before its session goes.
      {"three time-outs", {{{"status", "timeout"}}, {{"status", "timeout"}}, {{"status", "timeout"}}},
       "internal error: Cron proposal parser timed out",
       with({"agent.wait", "agent.wait", "agent.wait", "chat.abort"})},
      {"failed with its error", {{{"status", "failed"}, {"error", "model exploded"}}}, "internal error: model exploded",
       with({"agent.wait"})},
      {"error without a text", {{{"status", "error"}, {"error", 5}}}, "internal error: Cron proposal parser timed out",
       with({"agent.wait"})},
      {"running", {{{"status", "running"}}}, "internal error: unexpected parser status: Some(\"running\")",
       with({"agent.wait"})},
      {"escaped status", {{{"status", "a\"b\\c\n"}}}, "internal error: unexpected parser status: Some(\"a\\\"b\\\\c\\n\")",
       with({"agent.wait"})},
      {"no status", {Json::object()}, "internal error: unexpected parser status: None", with({"agent.wait"})},
      {"status not a text", {{{"status", 1}}}, "internal error: unexpected parser status: None", with({"agent.wait"})},
  };
  // Each case gets a new gateway, so neither the recorded requests nor the remaining queue entries
  // carry over to the next one.
  for (const Case& c : cases) {
    ScriptedGateway gw;
    gw.reply("agent", {{"runId", "run-1"}});
    gw.wait_replies(c.waits);
    // Scripted for the failing cases too. A history read there would succeed and be seen as an
    // extra entry in the method list.
    gw.parser_replies({"{\"kind\":\"not_cron\"}"});
    gw.reply("sessions.patch", {{"ok", true}});
    gw.reply("sessions.delete", {{"ok", true}});
    auto text = run(gw);
    EXPECT_EQ(text ? *text : text.error().display(), c.want) << c.name;
    EXPECT_EQ(gw.methods(), c.methods) << c.name;
  }
}

TEST_F(ParserRun, SendsItsOneShotTurnInASessionOfItsOwnAndDiscardsIt) {
  std::vector<std::string> keys;
  // Two runs are needed to show that the session key is made anew each time; the keys are compared
  // after the loop.
  for (int i = 0; i < 2; ++i) {
    ScriptedGateway gw;
    // The padding is deliberate: the run id counts as present because it is not blank, and the
    // wait request below must carry it back with its spaces.
    gw.reply("agent", {{"runId", "  r1  "}});
    gw.wait_replies({{{"status", "ok"}}});
    gw.parser_replies({"  {\"kind\":\"not_cron\"}\n"});
    gw.reply("sessions.patch", {{"ok", true}});
    gw.reply("sessions.delete", {{"ok", true}});
    auto text = run(gw);
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_EQ(*text, "  {\"kind\":\"not_cron\"}\n");  // as the parser wrote it
    const Json& agent = gw.first("agent")->params;
    const std::string key = agent["sessionKey"];
    ASSERT_TRUE(key.starts_with(kParserSessionPrefix)) << key;
    // The key is the prefix followed by the idempotency key, so one generated value identifies
    // both the request and its session.
    EXPECT_EQ(key.substr(kParserSessionPrefix.size()), agent["idempotencyKey"]);
    // The two generated fields are checked above and removed here, so the remainder can be
    // compared as a whole. An extra or missing field then fails the test, not just a wrong value.
    Json fixed = agent;
    fixed.erase("sessionKey");
    fixed.erase("idempotencyKey");
    EXPECT_EQ(fixed, Json::parse(R"({"message":"PROMPT","agentId":"main","deliver":false,"modelRun":true,
        "promptMode":"none","disableMessageTool":true,"thinking":"off","timeout":60})"));
    EXPECT_EQ(gw.first("agent.wait")->params, Json::parse(R"({"runId":"  r1  ","timeoutMs":25000})"));
    EXPECT_EQ(gw.first("chat.history")->params, (Json{{"sessionKey", key}, {"limit", 8}}));
    EXPECT_EQ(gw.first("sessions.patch")->params, (Json{{"key", key}, {"archived", true}}));
    // The delete asks for archived sessions only, which is why the archive request has to come
    // first and succeed.
    EXPECT_EQ(gw.first("sessions.delete")->params, (Json{{"key", key}, {"archivedOnly", true}, {"deleteTranscript", true}}));
    keys.push_back(key);
  }
  EXPECT_NE(keys[0], keys[1]);
}

TEST_F(ParserRun, ARunStillGoingAfterItsWaitsIsAborted) {
  struct Case {
    const char* name;
    bool abort_answers;
    int archive_refusals;  // while the run winds down
    std::vector<std::string> cleanup;
  };
  const std::vector<Case> cases = {
      {"aborted, archived at once", true, 0, {"sessions.patch", "sessions.delete"}},
      {"abort refused: the session still goes", false, 0, {"sessions.patch", "sessions.delete"}},
      {"archived once the run has wound down", true, 2,
       {"sessions.patch", "sessions.patch", "sessions.patch", "sessions.delete"}},
  };
  // Refuses the first given number of archive requests and accepts the rest. With 2, the counter
  // is seen as 2, 1 and 0, so the third request succeeds and the record holds three sessions.patch
  // entries.
  const auto refusing_archive = [](ScriptedGateway& gw, int refusals) {
    auto left = std::make_shared<int>(refusals);
    gw.on("sessions.patch", [left](const Json&) -> Result<Json> {
      // The kind of refusal matters. This active-run error is tried again, while the plain
      // internal error in the "archive fails" case below ends the clean-up after one request.
      if ((*left)-- > 0)
        return fail(CoreError::request_refused(
            {{"code", "INVALID_REQUEST"}, {"message", "Cannot archive a session with an active run."}}));
      return Json{{"ok", true}};
    });
  };
  // Uses up all three waits without an end to the run, mixing pending and timeout because both
  // count as still going. It leaves chat.abort unscripted, so the abort fails unless a case adds
  // an answer.
  const auto stalled = [](ScriptedGateway& gw) {
    gw.reply("agent", {{"runId", "run-7"}});
    gw.wait_replies({{{"status", "pending"}}, {{"status", "timeout"}}, {{"status", "timeout"}}});
    gw.reply("sessions.delete", {{"ok", true}});
  };
  const std::vector<std::string> waited{"agent", "agent.wait", "agent.wait", "agent.wait", "chat.abort"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedGateway gw;
    stalled(gw);
    if (c.abort_answers) gw.reply("chat.abort", {{"ok", true}, {"aborted", true}, {"runIds", {"run-7"}}});
    refusing_archive(gw, c.archive_refusals);
    // The caller sees the time-out in all cases; how the abort and the archive went does not
    // replace that error.
    EXPECT_EQ(shown(run(gw)), "internal error: Cron proposal parser timed out");
    std::vector<std::string> expected = waited;
    expected.insert(expected.end(), c.cleanup.begin(), c.cleanup.end());
    EXPECT_EQ(gw.methods(), expected);
    const std::string key = gw.first("agent")->params["sessionKey"];
    // The abort names the run as well as its session, using the id that the agent request
    // returned.
    EXPECT_EQ(gw.first("chat.abort")->params, (Json{{"sessionKey", key}, {"runId", "run-7"}}));
  }

  // A run that never winds down: the archive is tried while the settle limit lasts, and the
  // session stays.
  ScriptedGateway gw;
  stalled(gw);
  // Far more refusals than can be used up within the settle limit, so it is the limit that ends
  // the attempts and not the script.
  refusing_archive(gw, 1'000);
  const cron::CronContext ctx = gw.context(*core_.client);
  const auto started = std::chrono::steady_clock::now();
  auto text = run_now<Result<std::string>>([&]() {
    // A short limit keeps the test quick while still leaving time for an archive attempt.
    return run_cron_parser(ctx, "PROMPT", ParserRunOptions{.settle_limit = std::chrono::milliseconds(300)});
  });
  EXPECT_EQ(shown(text), "internal error: Cron proposal parser timed out");
  // The bound is ten times the settle limit, which leaves room for a slow machine but still
  // catches a clean-up that ignores the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  const auto methods = gw.methods();
  EXPECT_EQ(std::vector<std::string>(methods.begin(), methods.begin() + 5), waited);
  // The number of attempts depends on timing, so only a minimum is checked. The delete must be
  // absent, since the session was not archived.
  EXPECT_GE(std::count(methods.begin(), methods.end(), "sessions.patch"), 1);
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "sessions.delete"), 0);
}

TEST_F(ParserRun, FailuresAroundTheTurn) {
  // Scripts a run that succeeds, so each case below changes one answer and its outcome can be put
  // down to that change. Returning the gateway by value works because no context points at it yet.
  const auto base = [] {
    ScriptedGateway gw;
    gw.reply("agent", {{"runId", "run-1"}});
    gw.wait_replies({{{"status", "ok"}}});
    gw.parser_replies({"{}"});
    gw.reply("sessions.patch", {{"ok", true}});
    gw.reply("sessions.delete", {{"ok", true}});
    return gw;
  };
  struct Case {
    const char* name;
    // Applied to a fresh base gateway before the run; scripting a method again overrides the base
    // answer.
    std::function<void(ScriptedGateway&)> change;
    std::string want;
    std::vector<std::string> methods;
  };
  const std::vector<Case> cases = {
      {"agent refused", [](ScriptedGateway& gw) { gw.on("agent", [](const Json&) -> Result<Json> { return fail(CoreError::internal("refused")); }); },
       "internal error: refused", {"agent"}},
      // Once the turn has started, its session is discarded on every way out.
      {"blank run id", [](ScriptedGateway& gw) { gw.reply("agent", {{"runId", "  "}}); },
       "internal error: Cron proposal parser did not return a run id", {"agent", "sessions.patch", "sessions.delete"}},
      {"numeric run id", [](ScriptedGateway& gw) { gw.reply("agent", {{"runId", 7}}); },
       "internal error: Cron proposal parser did not return a run id", {"agent", "sessions.patch", "sessions.delete"}},
      {"wait request fails", [](ScriptedGateway& gw) { gw.wait_replies({}); },
       "internal error: no more waits scripted", {"agent", "agent.wait", "sessions.patch", "sessions.delete"}},
      // A wait that got no answer in time leaves the run going: it is stopped.
      {"wait request times out",
       [](ScriptedGateway& gw) {
         gw.on("agent.wait", [](const Json&) -> Result<Json> {
           // This error kind is what separates the case from the one above. An internal error from
           // the wait goes straight to the clean-up, while an unreachable backend leads to
           // chat.abort first.
           return fail(CoreError::backend_unreachable("agent.wait timed out after 30s"));
         });
       },
       "backend unreachable: agent.wait timed out after 30s",
       {"agent", "agent.wait", "chat.abort", "sessions.patch", "sessions.delete"}},
      {"history request fails",
       [](ScriptedGateway& gw) { gw.on("chat.history", [](const Json&) -> Result<Json> { return fail(CoreError::internal("history gone")); }); },
       "internal error: history gone", {"agent", "agent.wait", "chat.history", "sessions.patch", "sessions.delete"}},
      {"no assistant text four times", [](ScriptedGateway& gw) { gw.parser_replies({"   "}); },
       "internal error: Cron proposal parser returned no assistant response",
       {"agent", "agent.wait", "chat.history", "chat.history", "chat.history", "chat.history", "sessions.patch",
        "sessions.delete"}},
      // A failed archive skips the delete and changes nothing else.
      {"archive fails", [](ScriptedGateway& gw) { gw.on("sessions.patch", [](const Json&) -> Result<Json> { return fail(CoreError::internal("no")); }); },
       "ok", {"agent", "agent.wait", "chat.history", "sessions.patch"}},
  };
  for (const Case& c : cases) {
    ScriptedGateway gw = base();
    c.change(gw);
    auto text = run(gw);
    EXPECT_EQ(text ? std::string("ok") : text.error().display(), c.want) << c.name;
    EXPECT_EQ(gw.methods(), c.methods) << c.name;
  }
}

// ---- the proposal turn ----------------------------------------------------------------------

class ProposalTurn : public ::testing::Test {
 protected:
  // Scripts the live reads and a parser run that finishes at the first wait. chat.history is left
  // out, so a test has to say what the parser answers before a turn that gets that far.
  ProposalTurn() {
    gw_.reply("agents.list", agents_main());
    gw_.reply("channels.status", channels_status());
    gw_.reply("cron.list", live_jobs());
    gw_.reply("agent", {{"runId", "r"}});
    // A fixed handler rather than wait_replies, because one test runs many turns on this gateway
    // and a queue would run dry.
    gw_.on("agent.wait", [](const Json&) -> Result<Json> { return Json{{"status", "ok"}}; });
    gw_.reply("sessions.patch", Json::object());
    gw_.reply("sessions.delete", Json::object());
  }

  Result<ConversationalCronReply> turn(const std::string& message, const std::string& conversation = "c1") {
    const cron::CronContext ctx = gw_.context(*core_.client);
    // The time zone is padded on purpose; the context test expects it without the spaces.
    ConversationalCronPromptInput input{conversation, "main", message, " Asia/Shanghai "};
    return run_now<Result<ConversationalCronReply>>(
        [&]() { return conversational_cron_propose(ctx, input, ProposeOptions{}); });
  }
  // The parser answers `envelope` to the next turns.
  void parser_says(const Json& envelope) { gw_.parser_replies({envelope.dump()}); }

  // The context of the last parser turn.
  Json last_context() {
    // Searches from the end because the wait, history and clean-up requests of the same turn are
    // recorded after its agent request.
    for (auto it = gw_.calls.rbegin(); it != gw_.calls.rend(); ++it) {
      if (it->method != "agent") continue;
      const std::string message = it->params["message"];
      EXPECT_TRUE(message.starts_with(kCronParserPrompt));
      // The message is the fixed prompt directly followed by the context, so cutting off the
      // prompt must leave exactly one JSON document or the parse throws.
      return Json::parse(message.substr(kCronParserPrompt.size()));
    }
    return nullptr;
  }
  // The unparsed context, for checks on field order and whitespace that are lost once the text has
  // been parsed.
  std::string last_context_text() {
    for (auto it = gw_.calls.rbegin(); it != gw_.calls.rend(); ++it)
      if (it->method == "agent") return std::string(it->params["message"]).substr(kCronParserPrompt.size());
    return {};
  }

  // Reads the state under its own lock, which is released when the coroutine ends. It is called
  // between turns, so it sees what the finished turn left behind.
  bool pending(const std::string& conversation = "c1") {
    return run_now<bool>([&]() -> asio::awaitable<bool> {
      auto state = co_await lock_conversational_cron(*core_.client);
      co_return state->pending_proposals.contains(conversation);
    });
  }
  std::size_t dialog_turns(const std::string& conversation = "c1") {
    return run_now<std::size_t>([&]() -> asio::awaitable<std::size_t> {
      auto state = co_await lock_conversational_cron(*core_.client);
      auto it = state->parser_dialogs.find(conversation);
      // A conversation without an entry and one with an empty dialog both count as 0, so the tests
      // do not depend on which of the two a cleared dialog is.
      co_return it == state->parser_dialogs.end() ? 0 : it->second.size();
    });
  }

  CoreOnScratch core_;
  ScriptedGateway gw_;
};

TEST_F(ProposalTurn, TheParserGetsACompactContextWithoutChannelSecrets) {
  parser_says(proposal_envelope());
  auto reply = turn("  每天8点提醒我喝水 ");
  ASSERT_TRUE(reply) << reply.error().display();
  const std::string text = last_context_text();
  // The raw text is checked at both ends: agents comes first and the user's message last, with its
  // outer spaces trimmed.
  EXPECT_TRUE(text.starts_with(R"({"agents":{"agents":[{"id":"main"})")) << text.substr(0, 80);
  EXPECT_TRUE(text.ends_with(R"("userMessage":"每天8点提醒我喝水"})")) << text.substr(text.size() - 80);
  EXPECT_EQ(text.find("\n"), std::string::npos);
  const Json context = Json::parse(text);
  EXPECT_EQ(context["previousProposal"], nullptr);
  EXPECT_EQ(context["conversationHistory"], Json::array());
  EXPECT_EQ(context["timezone"], "Asia/Shanghai");
  // Compared as a whole, so a field newly let through from the channel status fails here even if
  // it does not contain the marker searched for below.
  EXPECT_EQ(context["channels"], Json::parse(R"({"channelOrder":["telegram","feishu"],
      "channelLabels":{"telegram":"Telegram","feishu":"Feishu"},
      "channelAccounts":{"telegram":[{"accountId":"default","configured":true,"enabled":true,"running":true}],
        "feishu":[{"accountId":"ops","configured":true,"enabled":true,"linked":true,"running":false,"connected":true}],
        "slack":[{"accountId":"w"}]}})"));
  // Searches the full context and not only its channels part, so a secret that slipped in under
  // another key would be found too.
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  // The jobs keep their settings.
  EXPECT_EQ(context["jobs"]["jobs"][0], live_jobs()["jobs"][0]);
}

TEST_F(ProposalTurn, EachOutcomeLeavesTheStateAsItShould) {
  // A clarification keeps the exchange, the user's text as sent.
  parser_says({{"kind", "clarification"}, {"message", " 几点？ "}});
  auto asked = turn(" 提醒我喝水 ");
  ASSERT_TRUE(asked) << asked.error().display();
  // The reply is trimmed, from " 几点？ " to "几点？", and the trimmed form is also what the dialog
  // keeps.
  EXPECT_EQ(to_json(*asked).dump(), R"({"kind":"clarification","message":"几点？"})");
  EXPECT_EQ(dialog_turns(), 1u);

  // A proposal stores itself, clears the dialog, and is the next turn's previous proposal.
  parser_says(proposal_envelope());
  auto proposed = turn("每天8点");
  ASSERT_TRUE(proposed) << proposed.error().display();
  // The parser still received the earlier exchange in this turn; the dialog is cleared by the
  // proposal that came back. The user's text has kept its spaces while the assistant's has lost
  // them.
  EXPECT_EQ(last_context()["conversationHistory"], Json::parse(R"([{"user":" 提醒我喝水 ","assistant":"几点？"}])"));
  const Json proposal = to_json_tree(std::get<ConversationalCronReply::Confirmation>(proposed->value).proposal);
  EXPECT_EQ(proposal["version"], 1);
  EXPECT_TRUE(pending());
  EXPECT_EQ(dialog_turns(), 0u);

  // A confirm word is not a turn: the proposal stays.
  auto confirm = turn(" Confirm ");
  // The word is recognised despite its capital and the spaces around it, and is answered with an
  // error that points to the separate command.
  EXPECT_EQ(shown(confirm), "internal error: use the confirmation command to execute a pending Cron proposal");
  EXPECT_TRUE(pending());

  // A turn that fails on the live reads still drops the proposal, and keeps no dialog change.
  gw_.on("channels.status", [](const Json&) -> Result<Json> { return fail(CoreError::internal("channels down")); });
  // The pending proposal is taken out before the live reads, so a failure there does not bring it
  // back.
  EXPECT_EQ(shown(turn("改成9点")), "internal error: channels down");
  EXPECT_FALSE(pending());
  gw_.reply("channels.status", channels_status());

  // The next proposal is number 2; it is the context's previous proposal once.
  parser_says(proposal_envelope());
  ASSERT_TRUE(turn("每天8点提醒我喝水"));
  parser_says({{"kind", "not_cron"}});
  auto unrelated = turn("今天天气怎么样");
  ASSERT_TRUE(unrelated);
  // The first proposal was dropped, yet its number is not used again, and the failed turn in
  // between did not take one.
  EXPECT_EQ(last_context()["previousProposal"]["version"], 2);
  // An unrelated message uses up the previous proposal: the parser saw it as context, but it can
  // no longer be confirmed.
  EXPECT_FALSE(pending());

  // A parser failure keeps the dialog as it was and leaves nothing pending.
  parser_says({{"kind", "clarification"}, {"message", "哪个？"}});
  ASSERT_TRUE(turn("暂停"));
  gw_.parser_replies({"not json"});
  EXPECT_EQ(shown(turn("那个")), "internal error: Cron proposal parser returned non-JSON output");
  // The one exchange is the clarification just before. The failed turn neither adds its own
  // message nor clears what was there.
  EXPECT_EQ(dialog_turns(), 1u);

  // Input is checked before anything is sent.
  const auto sent = gw_.calls.size();
  EXPECT_EQ(shown(turn("   ")), "internal error: message is required");
  EXPECT_EQ(shown(turn("x", "  ")), "internal error: sourceConversationId is required");
  // Neither rejected input led to a request, not even the live reads.
  EXPECT_EQ(gw_.calls.size(), sent);
}

TEST_F(ProposalTurn, TheDialogKeepsTheNewestTwelveExchanges) {
  // Thirteen exchanges, m0 to m12, are one more than the dialog holds, so m0 drops out and m1
  // becomes the oldest.
  for (int i = 0; i < 13; ++i) {
    parser_says({{"kind", "clarification"}, {"message", "q" + std::to_string(i)}});
    ASSERT_TRUE(turn("m" + std::to_string(i)));
  }
  parser_says({{"kind", "not_cron"}});
  // The history is only visible in what a turn sends, so a fourteenth message is needed to look at
  // it. Its own text is not part of that history.
  ASSERT_TRUE(turn("m13"));
  const Json history = last_context()["conversationHistory"];
  // An assertion rather than an expectation, because front and back below need a list that is not
  // empty.
  ASSERT_EQ(history.size(), 12u);
  EXPECT_EQ(history.front(), (Json{{"user", "m1"}, {"assistant", "q1"}}));
  EXPECT_EQ(history.back(), (Json{{"user", "m12"}, {"assistant", "q12"}}));
  EXPECT_EQ(dialog_turns(), 0u);  // not_cron ends the dialog
}

TEST_F(ProposalTurn, AnExistingJobActionIsPinnedToTheLiveJob) {
  parser_says(proposal_envelope("pause", "j1"));
  auto reply = turn("暂停日报");
  ASSERT_TRUE(reply) << reply.error().display();
  const auto& proposal = std::get<ConversationalCronReply::Confirmation>(reply->value).proposal;
  // The proposal carries a revision of the job it refers to, and its first row shows the name from
  // the live job list rather than the bare id.
  EXPECT_TRUE(proposal.target_revision.has_value());
  EXPECT_EQ(proposal.rows.front().value, "Daily report");
  parser_says(proposal_envelope("update", "gone"));
  auto missing = turn("改一下");
  ASSERT_FALSE(missing);
  // An id that is not among the live jobs fails the turn, and the pause proposal from the turn
  // before is gone as well.
  EXPECT_FALSE(pending());
  parser_says(proposal_envelope("delete", "j2"));
  auto removal = turn("删掉备份");
  ASSERT_TRUE(removal) << removal.error().display();
  // Deleting asks for a confirmation phrase of its own, which the proposal carries with it.
  EXPECT_EQ(std::get<ConversationalCronReply::Confirmation>(removal->value).proposal.required_confirmation, "确认删除");
}

TEST_F(ProposalTurn, CancellingDropsTheProposalAndTheDialog) {
  // Calls the cancel function directly, without a turn. It needs only the client and the
  // conversation id, so no gateway context is made.
  const auto cancel = [&](const std::string& id) {
    const CoreClient client = *core_.client;
    return run_now<ConversationalCronReply>([&]() { return conversational_cron_cancel(client, id); });
  };
  const std::string cancelled = R"({"kind":"cancelled","message":"已取消当前待确认的定时任务变更。"})";
  const std::string nothing = R"({"kind":"cancelled","message":"当前对话没有待确认的定时任务变更。"})";
  parser_says(proposal_envelope());
  ASSERT_TRUE(turn("每天8点提醒我喝水"));
  EXPECT_EQ(to_json(cancel(" c1")).dump(), nothing);  // the id as given: a padded one misses
  EXPECT_TRUE(pending());
  EXPECT_EQ(to_json(cancel("c1")).dump(), cancelled);
  // Cancelling again is not an error; the reply merely says that nothing was pending.
  EXPECT_EQ(to_json(cancel("c1")).dump(), nothing);

  // Only a dialog pending: cancelled too, and the next turn starts afresh.
  parser_says({{"kind", "clarification"}, {"message", "几点？"}});
  ASSERT_TRUE(turn("提醒我"));
  // Here the word arrives as a message, where case and outer spaces do not matter, unlike the
  // conversation id above. It gives the same reply as the direct call, even though only a dialog
  // was open.
  auto word = turn(" CANCEL ");
  ASSERT_TRUE(word);
  EXPECT_EQ(to_json(*word).dump(), cancelled);
  parser_says({{"kind", "not_cron"}});
  ASSERT_TRUE(turn("hello"));
  // An empty history shows that the cancel removed the open question and did not just answer the
  // user.
  EXPECT_EQ(last_context()["conversationHistory"], Json::array());
}

}  // namespace
}  // namespace vel::ccron
