// Stopping a chat run: chat.abort, a bounded wait for the end and then, unless the turn
// finished after all, no reply stored and on the local gateway the stopped response cut out of
// the session transcript.

#include "vel/async/blocking.hpp"
#include "vel/async/timeout.hpp"
#include "vel/chat/chat_cancel.hpp"
#include "vel/chat/chat_run.hpp"
#include "vel/chat/replies.hpp"
#include "vel/client/log.hpp"
#include "vel/connection/manager.hpp"
#include "vel/conversation/messages.hpp"
#include "vel/conversation/missed_replies.hpp"
#include "vel/gateway/config/state_dir.hpp"
#include "vel/gateway/process/local_port.hpp"
#include "vel/transcript/stopped_isolation.hpp"

namespace vel::chat {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using protocol::ChatEventState;

constexpr std::string_view kPrefix = "cannot isolate stopped response: ";

CoreError isolation_error(std::string_view reason) { return CoreError::internal(std::string(kPrefix) + std::string(reason)); }

asio::awaitable<std::optional<ChatEventState>> read_state(RunContext& run) {
  auto guard = co_await run.state.lock();
  co_return *guard;
}

// How the run ended, and unless that is "final", the run taken as stopped: from here on it
// stores no reply. Under the state lock, where the chat run records the end and reads `stopped`
// (see record_end in chat_run.cpp), so a turn that finished before this keeps its reply, and one
// that finishes after it stores none.
asio::awaitable<std::optional<ChatEventState>> take_as_stopped(RunContext& run) {
  std::optional<ChatEventState> ended;
  {
    auto guard = co_await run.state.lock();
    if (*guard != ChatEventState::Final) run.stopped.store(true);
    ended = *guard;
  }
  run.state_changed.notify_waiters();  // a send waiting for the run's end waits no more
  co_return ended;
}

asio::awaitable<std::shared_ptr<RunContext>> find_run(CoreClient client, std::string_view run_id) {
  const std::string id(run_id);
  auto runs = co_await client->active_runs.lock();
  auto it = runs->find(id);
  co_return it == runs->end() ? nullptr : it->second;
}

// Forgets the run, unless another run has taken its id meanwhile.
asio::awaitable<void> forget_run(CoreClient client, std::string_view run_id, std::shared_ptr<RunContext> run) {
  const std::string id(run_id);
  auto runs = co_await client->active_runs.lock();
  auto it = runs->find(id);
  if (it != runs->end() && it->second == run) runs->erase(it);
}

asio::awaitable<void> request_abort(std::shared_ptr<GatewayConnection> conn, RunContext& run,
                                    std::string_view run_id, std::chrono::milliseconds limit) {
  auto log = log::core();
  Json params{{"sessionKey", run.session_key}, {"runId", std::string(run_id)}};
  auto request = protocol::connection_request(std::move(conn), "chat.abort", std::move(params));
  auto reply = co_await async::with_timeout(std::move(request), limit);
  bool confirmed = false;
  if (!reply) {
    log->warn("chat.abort RPC timed out; waiting for state=aborted");
  } else if (!*reply) {
    log->warn("chat.abort RPC failed; waiting for state=aborted error={}", reply->error().display());
  } else {
    confirmed = abort_confirms_run(**reply, run_id);
  }
  // A queued send whose turn has not begun ends on this alone: the gateway drops the turn and
  // reports nothing more for it (see chat_run.cpp).
  if (confirmed) run.abort_confirmed.store(true);
  if (!confirmed)
    log->info("chat.abort did not confirm this run (aborted=false or mismatch); waiting for state=aborted run={}",
              run_id);
}

// Waits until the run ended "final" or "aborted", or the time is up.
asio::awaitable<void> wait_for_end(RunContext& run, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto woken = run.state_changed.prepare();
    auto state = co_await read_state(run);
    if (state == ChatEventState::Final || state == ChatEventState::Aborted) co_return;
    if (std::chrono::steady_clock::now() >= deadline) co_return;
    (void)co_await woken.wait_until(deadline);
  }
}

// Removes whatever reply is stored under the run's key.
asio::awaitable<VoidResult> remove_stored_replies(CoreClient client, RunContext& run) {
  auto removed = co_await conversation::remove_run_replies(client->store, run.conversation_id, run.idempotency_key);
  if (!removed) co_return fail(removed.error());
  if (*removed > 0) log::core()->info("removed the reply stored for a stopped run count={} run={}", *removed,
                                      run.idempotency_key);
  auto guard = co_await run.stored_reply_id.lock();
  guard->reset();
  co_return VoidResult();
}

// A stopped run gets no reply: the sync worker stops looking for one. Only logged when it fails:
// the stop itself stands, and the worker's reads of the send are spaced out anyway.
asio::awaitable<void> settle_stopped(CoreClient client, const RunContext& run) {
  auto settled = co_await conversation::settle_send(client->store, run.conversation_id, run.idempotency_key);
  if (!settled)
    log::core()->warn("failed to settle a stopped send error={} run={}", settled.error().display(),
                      run.idempotency_key);
}

}  // namespace

asio::awaitable<VoidResult> cancel_chat(CoreClient client, std::string_view run_id_view) {
  const std::string run_id(run_id_view);
  auto log = log::core();
  auto run = co_await find_run(client, run_id);
  if (!run) co_return fail(isolation_error("run context was not found"));

  auto conn = co_await connection::ensure_ready(client);
  if (!conn) co_return fail(conn.error());
  const ChatTimings timings = client->chat_timings;
  co_await request_abort(*conn, *run, run_id, timings.abort_limit);
  co_await wait_for_end(*run, timings.stop_wait);

  const auto ended = co_await take_as_stopped(*run);
  if (ended == ChatEventState::Final) {
    log->info("stop raced with a completed turn; skipping transcript rewind run={}", run_id);
    co_await forget_run(client, run_id, run);
    co_return VoidResult();
  }
  // Stopped: settled first, so that no later pass reads the history for it, and no reply under
  // the run's key, whoever stored one (the sync worker may have taken a reply the gateway
  // finished from the history before we stopped), on any gateway.
  co_await settle_stopped(client, *run);
  if (auto removed = co_await remove_stored_replies(client, *run); !removed) co_return removed;

  // A queued send stopped before its turn began: the gateway wrote nothing of it to cut.
  if (run->queued.load() && !run->turn_seen.load()) {
    log->info("stopped a queued send before its turn began; nothing to cut run={}", run_id);
    co_await forget_run(client, run_id, run);
    co_return VoidResult();
  }
  const std::string url = co_await connection::resolved_gateway_url(client);
  if (!gateway::is_local_gateway_url(url))
    co_return fail(isolation_error("the configured remote gateway does not expose transcript branch control"));
  auto state_dir = gateway::openclaw_state_dir();
  if (!state_dir) co_return fail(state_dir.error());
  auto isolate = [dir = *state_dir, key = run->session_key, idem = run->idempotency_key]() -> VoidResult {
    return transcript::isolate_stopped_response(dir, key, idem);
  };
  auto isolation = async::spawn_blocking(std::move(isolate));
  auto isolated = co_await std::move(isolation);
  if (!isolated) {
    if (const auto* failed = isolated.error().get<CoreError::BlockingTaskFailed>())
      co_return fail(isolation_error("transcript task failed: " + failed->text));
    co_return fail(isolated.error());
  }

  // Again, now that the transcript is cut: a sync pass that read the history before the cut may
  // have stored the reply since.
  if (auto removed = co_await remove_stored_replies(client, *run); !removed) co_return removed;
  co_await forget_run(client, run_id, run);
  co_return VoidResult();
}

}  // namespace vel::chat
