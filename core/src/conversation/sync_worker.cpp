#include "vel/conversation/sync_worker.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vel/async/spawn.hpp"
#include "vel/async/timeout.hpp"
#include "vel/client/json.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/conversation/missed_replies.hpp"
#include "vel/conversation/sync_queue.hpp"

namespace vel::conversation {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

constexpr std::string_view kTarget = "vel_core::conversation::sync";
constexpr std::size_t kMaxLabelUnits = 512;  // the gateway's limit, in UTF-16 code units
constexpr int kRunEndWaitMs = 5'000;          // per stopped run, before a session is deleted
// How long, and how often, the archive is asked again while the gateway still counts a stopped
// run as active.
constexpr auto kArchiveRetryFor = std::chrono::milliseconds(kRunEndWaitMs);
constexpr auto kArchiveRetryEvery = std::chrono::milliseconds(100);

enum class Outcome {
  Delivered,    // sent and accepted, or nothing to send: the row goes
  Final,        // the gateway refused the change for good (a label it will not take): the row goes
  Failed,       // counts as one attempt
  Unreachable,  // the connection is gone: the row waits, nothing counted
};

struct Dispatched {
  Outcome outcome = Outcome::Delivered;
  std::optional<CoreError> error;
};

Dispatched failed(CoreError e) { return {Outcome::Failed, std::move(e)}; }

// Failures that say nothing about the row: the request never got an answer.
bool connection_gone(const CoreError& e) {
  return e.is<CoreError::BackendUnreachable>() || e.is<CoreError::Cancelled>();
}

// The gateway refuses a label with INVALID_REQUEST and no code of its own: its message says why.
bool label_refused(const CoreError& e) {
  const auto* refused = e.request_refusal();
  if (!refused) return false;
  const std::string_view message = refused->message();
  return message.starts_with("invalid label") || message.starts_with("label already in use");
}

// The title as a gateway label: trimmed (the gateway trims too), null when blank, and cut to the
// gateway's 512 UTF-16 units without splitting a character.
Json label_for(std::string_view title) {
  const std::string_view t = trim(title);
  if (t.empty()) return nullptr;
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < t.size()) {
    const auto b = static_cast<unsigned char>(t[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    const std::size_t width = len == 4 ? 2 : 1;
    if (units + width > kMaxLabelUnits || i + len > t.size()) break;
    units += width;
    i += len;
  }
  return std::string(trim(t.substr(0, i)));
}

Result<std::string> string_field(const Json& payload, const char* name) {
  auto it = payload.is_object() ? payload.find(name) : payload.end();
  if (!payload.is_object() || it == payload.end() || !it->is_string())
    return fail(CoreError::internal(fmt::format("sync: missing field `{}`", name)));
  return it->get<std::string>();
}

asio::awaitable<Result<Json>> send(const GatewayCall& request, std::string_view method, Json params) {
  auto op = request(std::string(method), std::move(params));
  co_return co_await std::move(op);
}

Dispatched outcome_of(const Result<Json>& reply) {
  if (reply) return {};
  if (connection_gone(reply.error())) return {Outcome::Unreachable, reply.error()};
  return failed(reply.error());
}

asio::awaitable<Dispatched> rename_session(const GatewayCall& request, const Json& payload) {
  auto id = string_field(payload, "id");
  if (!id) co_return failed(id.error());
  auto title = string_field(payload, "title");
  if (!title) co_return failed(title.error());
  Json params{{"key", *id}, {"label", label_for(*title)}};
  auto reply = co_await send(request, "sessions.patch", std::move(params));
  if (!reply && label_refused(reply.error())) co_return Dispatched{Outcome::Final, reply.error()};
  co_return outcome_of(reply);
}

asio::awaitable<Dispatched> pin_session(const GatewayCall& request, const Json& payload) {
  auto id = string_field(payload, "id");
  if (!id) co_return failed(id.error());
  auto pinned = payload.find("pinned");
  if (pinned == payload.end() || !pinned->is_boolean())
    co_return failed(CoreError::internal("sync: pin_conv missing pinned"));
  Json params{{"key", *id}, {"pinned", pinned->get<bool>()}};
  auto reply = co_await send(request, "sessions.patch", std::move(params));
  co_return outcome_of(reply);
}

// The runs chat.abort reports stopped.
std::vector<std::string> aborted_runs(const Json& reply) {
  std::vector<std::string> out;
  if (const Json* ids = vel::json::array_member(reply, "runIds"))
    for (const Json& id : *ids)
      if (id.is_string() && !trim(id.get_ref<const std::string&>()).empty()) out.push_back(id.get<std::string>());
  return out;
}

// Stops the session's runs and waits (a bounded time each) until they have ended. A run that ends
// after the session is deleted writes the session again, and the user's deletion is undone.
// Only a gone connection counts: a refusal leaves nothing to wait for.
asio::awaitable<std::optional<Dispatched>> stop_session_runs(const GatewayCall& request, const std::string& key) {
  Json stop{{"sessionKey", key}};
  auto aborted = co_await send(request, "chat.abort", std::move(stop));
  if (!aborted) {
    if (connection_gone(aborted.error())) co_return outcome_of(aborted);
    log::get(kTarget)->debug("sync: chat.abort refused before a deletion error={} key={}",
                             aborted.error().display(), key);
    co_return std::nullopt;
  }
  for (const std::string& run : aborted_runs(*aborted)) {
    Json wait{{"runId", run}, {"timeoutMs", kRunEndWaitMs}};
    auto ended = co_await send(request, "agent.wait", std::move(wait));
    if (!ended && connection_gone(ended.error())) co_return outcome_of(ended);
  }
  co_return std::nullopt;
}

bool refused_for_active_run(const CoreError& e) {
  const auto* refused = e.request_refusal();
  return refused && refused->message().starts_with("Cannot archive a session with an active run");
}

// The gateway answers agent.wait for a stopped run a moment before it lets go of the session's
// active-run mark, and refuses the archive in between: asked again for a bounded time.
asio::awaitable<Result<Json>> archive_session(const GatewayCall& request, const std::string& key) {
  const auto until = std::chrono::steady_clock::now() + kArchiveRetryFor;
  for (;;) {
    Json archive{{"key", key}, {"archived", true}};
    auto archived = co_await send(request, "sessions.patch", std::move(archive));
    if (archived || !refused_for_active_run(archived.error()) || std::chrono::steady_clock::now() >= until)
      co_return archived;
    co_await async::sleep_for(kArchiveRetryEvery);
  }
}

// The gateway deletes only archived sessions on an ordinary connection: the session's runs
// stopped and ended, then archive, then delete.
asio::awaitable<Dispatched> delete_session(const GatewayCall& request, const Json& payload) {
  auto id = string_field(payload, "id");
  if (!id) co_return failed(id.error());
  if (auto gone = co_await stop_session_runs(request, *id)) co_return std::move(*gone);
  auto archived = co_await archive_session(request, *id);
  if (!archived) co_return outcome_of(archived);
  Json remove{{"key", *id}, {"archivedOnly", true}, {"deleteTranscript", true}};
  auto deleted = co_await send(request, "sessions.delete", std::move(remove));
  co_return outcome_of(deleted);
}

asio::awaitable<Dispatched> dispatch(const GatewayCall& request, const SyncQueueRow& row) {
  Json payload;
  try {
    payload = Json::parse(row.payload_json);
  } catch (const Json::exception& e) {
    co_return failed(CoreError::internal("sync: bad payload_json: " + vel::json::without_prefix(e.what())));
  }
  if (row.kind == "rename_conv") co_return co_await rename_session(request, payload);
  if (row.kind == "pin_conv") co_return co_await pin_session(request, payload);
  if (row.kind == "delete_conv") co_return co_await delete_session(request, payload);
  if (row.kind == "upsert_conv" || row.kind == "append_msg") co_return Dispatched{};
  log::get(kTarget)->warn("sync: unknown kind — dropping kind={}", row.kind);
  co_return Dispatched{};
}

asio::awaitable<void> finish_row(const ConversationStore& store, const SyncQueueRow& row) {
  auto done = co_await mark_sync_row_done(store, row.id);
  if (!done) log::get(kTarget)->warn("sync: mark_done failed error={} id={}", done.error().display(), row.id);
}

}  // namespace

SyncWorkerHandle& SyncWorkerHandle::operator=(SyncWorkerHandle&& other) noexcept {
  if (this != &other) {
    shutdown();
    signals_ = std::move(other.signals_);
  }
  return *this;
}

void SyncWorkerHandle::shutdown() {
  if (!signals_) return;
  signals_->stop.store(true);
  signals_->kick.notify_one();  // kept as a permit when the worker is in a pass
}

void SyncWorkerHandle::wake() {
  if (signals_) signals_->kick.notify_one();
}

asio::awaitable<void> drain_sync_queue(ConversationStore store, GatewayCall request) {
  auto log = log::get(kTarget);
  auto rows = co_await list_pending_sync_rows(store, kSyncBatchRows);
  if (!rows) {
    log->warn("sync: list pending failed error={}", rows.error().display());
    co_return;
  }
  if (rows->empty()) co_return;
  log->debug("sync: draining count={}", rows->size());
  for (const SyncQueueRow& row : *rows) {
    Dispatched d = co_await dispatch(request, row);
    switch (d.outcome) {
      case Outcome::Delivered:
        co_await finish_row(store, row);
        break;
      case Outcome::Final:
        log->warn("sync: rename refused by the gateway — keeping the local title error={} id={}",
                  d.error->display(), row.id);
        co_await finish_row(store, row);
        break;
      case Outcome::Unreachable:
        // Every later row would fail the same way; they wait for the next pass or connection.
        log->warn("sync: gateway unreachable — pass ended error={} id={} kind={}", d.error->display(), row.id,
                  row.kind);
        co_return;
      case Outcome::Failed: {
        const std::string text = d.error->display();
        log->warn("sync: dispatch failed error={} id={} kind={} attempts={}", text, row.id, row.kind, row.attempts);
        auto marked = co_await mark_sync_row_failed(store, row.id, text);
        if (!marked) log->warn("sync: mark_failed failed error={} id={}", marked.error().display(), row.id);
        if (row.attempts + 1 >= kSyncMaxAttempts)
          log->error("sync: row permanently failed — manual intervention needed id={} kind={}", row.id, row.kind);
        break;
      }
    }
  }
}

namespace {

// One pass of the worker: the replies finished while nobody followed their run (read for the
// conversations the worker's backoff finds due), then the queue (which the replies stored just
// now join, so that a pass leaves nothing behind).
asio::awaitable<void> sync_pass(const ConversationStore& store, const GatewayCall& request,
                                RecoveryBackoff& backoff) {
  co_await recover_missed_replies(store, request, {}, &backoff);
  co_await drain_sync_queue(store, request);
}

}  // namespace

asio::awaitable<void> run_sync_worker(ConversationStore store, GatewayCall request,
                                      std::shared_ptr<SyncWorkerSignals> signals, SyncWorkerOptions options) {
  auto log = log::get(kTarget);
  RecoveryBackoff backoff;  // the worker's own: a new connection reads every conversation again
  try {
    co_await sync_pass(store, request, backoff);
    for (;;) {
      auto kicked = signals->kick.prepare();
      if (signals->stop.load()) break;  // shutdown wins over a wake that came with it
      co_await kicked.wait_for(options.period);
      if (signals->stop.load()) break;
      co_await sync_pass(store, request, backoff);
    }
  } catch (const std::exception& e) {
    log->error("sync worker failed error={}", e.what());
    co_return;
  } catch (...) {
    log->error("sync worker failed error=unknown exception");
    co_return;
  }
  log->debug("sync worker exiting");
}

SyncWorkerHandle spawn_sync_worker(const asio::any_io_executor& ex, ConversationStore store, GatewayCall request,
                                   SyncWorkerOptions options) {
  auto signals = std::make_shared<SyncWorkerSignals>();
  async::spawn_logged(ex, "sync worker", [store = std::move(store), request = std::move(request), signals, options]() {
    return run_sync_worker(store, request, signals, options);
  });
  return SyncWorkerHandle(std::move(signals));
}

}  // namespace vel::conversation
