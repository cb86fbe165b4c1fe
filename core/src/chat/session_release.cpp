// Waiting, before a send, until the gateway has let go of the conversation's run (see
// session_release.hpp for why).

#include "vel/chat/session_release.hpp"

#include <chrono>
#include <optional>

#include "vel/async/timeout.hpp"
#include "vel/chat/run_context.hpp"
#include "vel/client/json.hpp"
#include "vel/client/log.hpp"
#include "vel/connection/manager.hpp"
#include "vel/protocol/gateway_connection.hpp"

namespace vel::chat {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using protocol::ChatEventState;

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// A run of the conversation that has not ended, if there is one.
asio::awaitable<std::shared_ptr<RunContext>> going_run(CoreClient client, const std::string& conversation_id) {
  auto runs = co_await client->active_runs.lock();
  for (const auto& [id, run] : *runs)
    if (run->conversation_id == conversation_id && !run->finished.load() && !run->stopped.load()) co_return run;
  co_return nullptr;
}

// The conversation's newest run, when it ended "final" no longer than `within` ago.
struct Finished {
  std::string run_id;
  // agent.wait can tell when the gateway lets go of it: a run of chat.send, on the connection the
  // send goes on. Not a queued send's turn (run outside chat.send, under the gateway's own id),
  // and not a run of an earlier connection: the gateway may have restarted since, and agent.wait
  // on a run it does not know waits its whole time.
  bool chat_send_run = true;
};
asio::awaitable<std::optional<Finished>> just_finished(CoreClient client, const std::string& conversation_id,
                                                       const protocol::GatewayConnection* conn,
                                                       std::chrono::milliseconds within) {
  std::shared_ptr<RunContext> newest;
  Finished finished;
  {
    auto runs = co_await client->active_runs.lock();
    for (const auto& [id, run] : *runs) {
      if (run->conversation_id != conversation_id || run->ended_at_ms.load() == 0) continue;
      if (newest && newest->ended_at_ms.load() >= run->ended_at_ms.load()) continue;
      newest = run;
      finished = Finished{id, run->gateway_run_id.empty() && run->connection.lock().get() == conn};
    }
  }
  if (!newest || steady_ms() - newest->ended_at_ms.load() > within.count()) co_return std::nullopt;
  std::optional<ChatEventState> state;
  {
    auto guard = co_await newest->state.lock();
    state = *guard;
  }
  if (state != ChatEventState::Final || newest->stopped.load()) co_return std::nullopt;
  co_return finished;
}

// agent.wait on a run of chat.send: answered once the gateway's chat.send has written the run's
// outcome, the last step before it lets go of the session. True when it did within `limit`.
asio::awaitable<bool> wait_for_chat_send(std::shared_ptr<protocol::GatewayConnection> conn, const std::string& run,
                                         std::chrono::milliseconds limit) {
  Json params{{"runId", run}, {"timeoutMs", limit.count()}};
  auto waited = co_await protocol::connection_request(std::move(conn), "agent.wait", std::move(params));
  if (!waited) {
    log::core()->info("agent.wait before a send failed error={} run={}", waited.error().display(), run);
    co_return true;  // nothing more to learn: send
  }
  co_return json::string_member(*waited, "status") != "timeout";
}

// Where agent.wait cannot tell (see Finished), the session's own mark of an active run is asked
// instead (chat.history's sessionInfo.hasActiveRun), until it is down. True when it was.
asio::awaitable<bool> wait_for_idle_session(std::shared_ptr<protocol::GatewayConnection> conn,
                                            const std::string& session_key, std::chrono::milliseconds limit,
                                            std::chrono::milliseconds every) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    Json params{{"sessionKey", session_key}, {"limit", 1}};
    auto history = co_await protocol::connection_request(conn, "chat.history", std::move(params));
    if (!history) co_return true;  // nothing more to learn: send
    const Json* info = json::object_member(*history, "sessionInfo");
    if (!info || json::bool_member(*info, "hasActiveRun") != true) co_return true;
    if (Clock::now() + every >= deadline) co_return false;
    co_await async::sleep_for(every);
  }
}

// Until `run` has ended or was taken as stopped; false when `deadline` came first.
asio::awaitable<bool> wait_for_end(RunContext& run, Clock::time_point deadline) {
  for (;;) {
    auto woken = run.state_changed.prepare();
    if (run.finished.load() || run.stopped.load()) co_return true;
    if (Clock::now() >= deadline) co_return false;
    (void)co_await woken.wait_until(deadline);
  }
}

}  // namespace

asio::awaitable<void> wait_for_session_release(CoreClient client, std::string conversation_id,
                                               std::string session_key) {
  auto log = log::core();
  const ChatTimings timings = client->chat_timings;
  const auto deadline = Clock::now() + timings.run_end_wait;
  while (auto going = co_await going_run(client, conversation_id)) {
    log->info("send waits for the conversation's run to end conv={} run={}", conversation_id, going->idempotency_key);
    if (!co_await wait_for_end(*going, deadline)) {
      log->warn("the conversation's run is still going; sending anyway conv={} run={}", conversation_id,
                going->idempotency_key);
      co_return;
    }
  }

  // The connection the message goes on, as it is now that the run has ended.
  auto ready = co_await connection::ensure_ready(client);
  if (!ready) co_return;  // the send finds that out itself
  std::shared_ptr<protocol::GatewayConnection> conn = *ready;
  auto held = co_await just_finished(client, conversation_id, conn.get(), timings.release_wait);
  if (!held) co_return;
  const auto started = Clock::now();
  const bool let_go =
      held->chat_send_run
          ? co_await wait_for_chat_send(std::move(conn), held->run_id, timings.release_wait)
          : co_await wait_for_idle_session(std::move(conn), session_key, timings.release_wait, timings.thinking_poll);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  if (!let_go) {
    log->warn("the gateway still holds the conversation's run; sending anyway conv={} run={} waited_ms={}",
              conversation_id, held->run_id, took);
  } else {
    log->debug("the gateway let go of the conversation's run conv={} run={} waited_ms={}", conversation_id,
               held->run_id, took);
  }
}

}  // namespace vel::chat
