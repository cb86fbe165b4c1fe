/*
 * Brings the local gateway's configuration to per-channel-peer isolation, then decides how a
 * running gateway takes it up. safe_repair_gateway runs the configuration pass first, because a
 * restart is of use only once the file is written. From the migrated file, the runtime's abilities
 * and the port it then picks one exit: nothing to do, configuration only, a restart the gateway
 * schedules itself, or a direct restart. Each exit that is not an error is a SafeRepairOutcome,
 * which to_json turns into an object.
 */
#include "vel/local/safe_repair.hpp"

#include <fmt/format.h>

#include "vel/async/blocking.hpp"
#include "vel/client/log.hpp"
#include "vel/connection/manager.hpp"
#include "vel/gateway/cli/safe_restart.hpp"
#include "vel/gateway/config/config_rewrite.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/session_isolation.hpp"
#include "vel/gateway/config/state_dir.hpp"
#include "vel/gateway/process/runtime.hpp"

namespace vel::local {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

constexpr std::string_view kAlreadyCorrectText = "私聊隔离已经是 per-channel-peer，无需修改。";
constexpr std::string_view kNoDingtalkText = "已写入 session.dmScope=per-channel-peer。未检测到钉钉渠道，未重启网关。";
constexpr std::string_view kNoRestartNowText =
    "已写入 session.dmScope=per-channel-peer。当前核心不支持安全重启，配置将在下次网关启动后生效。";
constexpr std::string_view kScheduledText = "已写入 session.dmScope=per-channel-peer，并请求网关安全重启。";
// The placeholder takes the active task count. fmt::runtime leaves its check to run time, so a
// text with one placeholder too many throws instead of failing to build.
constexpr std::string_view kDeferredText = "已写入私聊隔离。网关有 {} 个活动任务，将在任务结束后自动重启。";
constexpr std::string_view kCoalescedText = "已写入私聊隔离。已有一次安全重启在排队（活动任务 {}）。";
constexpr std::string_view kRestartedText = "已写入私聊隔离并重启本机网关。当前核心不支持「等任务结束再重启」。";

SafeRepairOutcome outcome(SafeRepairKind kind, std::string_view text, std::uint32_t count = 0) {
  return {.kind = kind, .active_count = count, .message = std::string(text)};
}

// The gateway accepted the safe restart: its verdict, compared exactly.
SafeRepairOutcome accepted_restart(const gateway::SafeRestartResponse& reply) {
  const std::uint32_t n = gateway::active_task_count(reply);
  if (reply.result == "deferred")
    return outcome(SafeRepairKind::deferred, fmt::format(fmt::runtime(kDeferredText), n), n);
  if (reply.result == "coalesced")
    return outcome(SafeRepairKind::coalesced, fmt::format(fmt::runtime(kCoalescedText), n), n);
  // Any other result lands here, an unknown or empty one too, since the caller has already seen
  // reply->ok. The text has no place for the count, so it travels in active_count alone.
  return outcome(SafeRepairKind::scheduled, kScheduledText, n);
}

// Keeps two views of the file apart: migration.previous tells whether isolation was there before
// the pass, current tells which channels are configured now.
struct Bootstrap {
  gateway::ConfigMigration migration;
  Json current;  // the file as it reads after the pass
};

Result<Bootstrap> run_bootstrap() {
  auto migrated = gateway::migrate_local_gateway_config();
  if (!migrated) return fail(std::move(migrated.error()));
  auto path = gateway::openclaw_config_path();
  if (!path) return fail(std::move(path.error()));
  auto now = gateway::read_openclaw_config(*path);
  // If the file can't be read or holds nothing, the content from before the pass stands in. It is
  // copied, not moved, because the caller still reads previous from the migration handed on below.
  Json current = now && *now ? std::move(**now) : migrated->previous;
  return Bootstrap{.migration = std::move(*migrated), .current = std::move(current)};
}

}  // namespace

std::string_view safe_repair_kind_name(SafeRepairKind kind) {
  switch (kind) {
    case SafeRepairKind::already_correct: return "already_correct";
    case SafeRepairKind::config_only: return "config_only";
    case SafeRepairKind::scheduled: return "scheduled";
    case SafeRepairKind::deferred: return "deferred";
    case SafeRepairKind::coalesced: return "coalesced";
    case SafeRepairKind::restarted: return "restarted";
    case SafeRepairKind::upgrade_required: return "upgrade_required";
  }
  // Reached only by a value outside the enumerators. The switch has no default label, so a
  // compiler can warn when a new kind has no name here.
  return "config_only";
}

nlohmann::ordered_json to_json(const SafeRepairOutcome& o) {
  nlohmann::ordered_json j;
  j["kind"] = std::string(safe_repair_kind_name(o.kind));
  j["active_count"] = o.active_count;
  j["message"] = o.message;
  return j;
}

asio::awaitable<Result<SafeRepairOutcome>> safe_repair_gateway(CoreClient client, SafeRepairOptions options) {
  if (!co_await connection::is_local_gateway(client)) co_return fail(CoreError::internal(std::string(kSafeRepairLocalOnlyText)));

  auto pass = co_await async::spawn_blocking([] { return run_bootstrap(); });
  if (!pass) co_return fail(std::move(pass.error()));
  // Both halves are needed: an unchanged file may still lack isolation, and a changed one must go
  // on to the restart decision.
  if (!pass->migration.changed && gateway::session_isolation_in_place(pass->migration.previous))
    co_return outcome(SafeRepairKind::already_correct, kAlreadyCorrectText);

  const bool dingtalk = gateway::has_dingtalk_channel(pass->current);
  auto runtime = client->local_runtime;
  // Without a runtime, && stops before the help text is asked for and safe_restart is false.
  const bool safe_restart = runtime && gateway::supports_safe_restart(co_await runtime->safe_restart_help_text());
  if (safe_restart && dingtalk) {
    auto reply = co_await runtime->request_safe_restart();
    if (reply && reply->ok) co_return accepted_restart(*reply);
    if (auto refused = reply ? gateway::refusal_text(*reply) : std::nullopt) {
      // The page shows the gateway's reason; the configuration waits for its next start.
      log::core()->warn("safe repair: the gateway refused its safe restart reason={}", *refused);
      co_return outcome(SafeRepairKind::config_only, *refused);
    }
    log::core()->warn("safe repair: the gateway's safe restart gave no usable reply; the configuration waits for its next start");
  }
  if (!dingtalk) co_return outcome(SafeRepairKind::config_only, kNoDingtalkText);
  // With safe restart supported, this point means the request brought neither acceptance nor a
  // reason, so no direct restart follows. Otherwise the port decides: if it is closed, there is no
  // gateway to restart.
  if (safe_restart || !co_await gateway::tcp_port_open(options.gateway_port))
    co_return outcome(SafeRepairKind::config_only, kNoRestartNowText);

  if (auto restarted = co_await runtime->restart_local_gateway(gateway_launch(client)); !restarted)
    co_return fail(std::move(restarted.error()));
  co_return outcome(SafeRepairKind::restarted, kRestartedText);
}

}  // namespace vel::local
