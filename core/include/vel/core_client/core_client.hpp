#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "vel/async/locked.hpp"
#include "vel/async/notifier.hpp"
#include "vel/client/config.hpp"
#include "vel/client/error.hpp"
#include "vel/client/http_client.hpp"
#include "vel/client/user_settings.hpp"
#include "vel/conversation/store.hpp"
#include "vel/conversation/sync_worker.hpp"
#include "vel/core_client/chat_timings.hpp"
#include "vel/gateway/process/runtime.hpp"
#include "vel/protocol/gateway_connection.hpp"

namespace vel {

struct RunContext;  // one active chat run (chat layer)
namespace ccron {
struct ConversationalCronState;  // conversational cron's memory (ccron layer)
}

// The connection slot: the connection and whether it was opened with the admin scopes,
// kept together so the flag can never describe another connection.
struct ConnectionSlot {
  std::shared_ptr<protocol::GatewayConnection> conn;
  bool admin = false;
};

// The core's shared state. Each mutable slot sits behind its own lock. Where two are held at
// once, the sync-worker slot is taken first and the connection slot (with its admin flag)
// second, briefly; nothing takes them the other way round.
struct CoreClientState {
  CoreClientState(ClientConfig cfg, std::shared_ptr<HttpClient> http, conversation::ConversationStore st,
                  std::optional<std::string> url_override)
      : config(std::move(cfg)),
        http_client(std::move(http)),
        store(std::move(st)),
        gateway_url_override(std::move(url_override)) {}

  const ClientConfig config;
  const std::shared_ptr<HttpClient> http_client;
  const conversation::ConversationStore store;
  // Agent memory on or off: set from the settings at start-up and by the agent-memory
  // command, read at each start of the local gateway; any thread, no lock.
  std::atomic<bool> agent_memory{false};
  async::Locked<ConnectionSlot> connection;
  async::Locked<std::optional<conversation::SyncWorkerHandle>> sync_worker;  // dropping it stops the worker
  async::RwLocked<std::optional<std::string>> gateway_url_override;
  async::AsyncMutex auth_lock;         // held while the sign-in token is loaded or refreshed
  async::AsyncMutex cron_output_lock;  // held across multi-step managed-cron flows
  // Managed-cron creations whose cron.add outcome is unknown: the request (its job as cron.add
  // would take it, compact JSON) and the conversation of the unbound record it left. Read and
  // written only under cron_output_lock.
  std::unordered_map<std::string, std::string> unsettled_cron_creates;
  // Conversational cron's pending proposals, version counters and parser dialogs, made on the
  // first lock (ccron/state.hpp). Taken before cron_output_lock when both are held.
  async::Locked<std::shared_ptr<ccron::ConversationalCronState>> conversational_cron;
  async::Locked<std::unordered_map<std::string, std::shared_ptr<RunContext>>> active_runs;  // by run id
  chat::ChatTimings chat_timings;  // set before the first chat; tests shorten it
  // The limits of every gateway connection the core opens (the 30 s request limit among
  // them); set before the first connect; tests shorten them.
  protocol::ConnectionOptions connection_options;
  // Serialises load–change–save of user_settings.json (blocking; taken on the blocking pool).
  std::mutex settings_lock;
  // Installs, starts and probes the local gateway before we connect to it.
  std::shared_ptr<gateway::LocalGatewayRuntime> local_runtime;
};

// A shared handle: copies share one state.
class CoreClient {
 public:
  explicit CoreClient(std::shared_ptr<CoreClientState> s) : state_(std::move(s)) {}
  CoreClientState* operator->() const { return state_.get(); }
  CoreClientState& operator*() const { return *state_; }

  // Loads user_settings.json, applies `change`, saves it; one change at a time. Blocking.
  template <class F>
  VoidResult update_user_settings(F change) const {
    std::lock_guard lock(state_->settings_lock);
    auto settings = load_user_settings(state_->config.data_dir);
    change(settings);
    return save_user_settings(settings, state_->config.data_dir);
  }

 private:
  std::shared_ptr<CoreClientState> state_;
};

// A start of the local gateway with the core's choices as they are at this moment, asked for
// by `by`: every start the core makes is described here.
inline gateway::GatewayLaunch gateway_launch(const CoreClient& client, gateway::LaunchBy by = gateway::LaunchBy::user) {
  return {.agent_memory = client->agent_memory.load(std::memory_order_relaxed), .by = by};
}

// Builds the core at start-up: HTTP client, data folder, conversation database, settings
// (the override and agent memory). Blocking; the first failure is returned and nothing is kept.
Result<CoreClient> core_client_new(ClientConfig config);

}  // namespace vel
