// The managed cron jobs: resolving a DingTalk recipient, whether the gateway can keep their outputs, creating them,
// changing their output route, listing their output records, importing their finished runs,
// reading their latest result and removing them.

#include <array>
#include <span>

#include "families.hpp"
#include "vel/commands/args.hpp"
#include "vel/cron/create.hpp"
#include "vel/cron/dingtalk_target.hpp"
#include "vel/cron/latest.hpp"
#include "vel/cron/probe.hpp"
#include "vel/cron/reconcile.hpp"
#include "vel/cron/remove.hpp"
#include "vel/cron/sync.hpp"
#include "vel/cron/update.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;

// A DingTalk user id or employee number as the "user:<id>" target; every failure is a status.
asio::awaitable<CommandResult> resolve_dingtalk_cron_target(CommandContext ctx, nlohmann::json payload) {
  auto input = ctx.args(payload).record("input", cron::read_resolve_dingtalk_target_input);
  if (!input) co_return std::unexpected(input.error());
  auto resolution = co_await cron::resolve_dingtalk_target(input->kind, input->value);
  co_return cron::to_json(resolution);
}

asio::awaitable<CommandResult> cron_output_compatible(CommandContext ctx, nlohmann::json /*args*/) {
  auto supported = co_await cron::probe_cron_runs(cron::cron_context(ctx.client));
  if (!supported) co_return failed(std::move(supported.error()));
  co_return nlohmann::ordered_json(*supported);
}

// A job of agent "main" that runs in its own session, and its output record.
asio::awaitable<CommandResult> create_managed_cron(CommandContext ctx, nlohmann::json payload) {
  auto input = ctx.args(payload).record("input", cron::read_create_managed_cron_input);
  if (!input) co_return std::unexpected(input.error());
  cron::ManagedTaskSpec spec = cron::managed_task_spec(std::move(*input));
  auto created = co_await cron::add_managed_cron_job(cron::cron_context(ctx.client), std::move(spec));
  if (!created) co_return failed(std::move(created.error()));
  co_return cron::to_json(*created);
}

// Every output record after the open changes were settled against the gateway's job list.
asio::awaitable<CommandResult> list_managed_cron_outputs(CommandContext ctx, nlohmann::json /*args*/) {
  auto records = co_await cron::list_managed_cron_outputs(cron::cron_context(ctx.client));
  if (!records) co_return failed(std::move(records.error()));
  co_return cron::to_json(*records);
}

// A new output route for a job, tracked or not; the job's record after the change, or null for
// a job that stays untracked.
asio::awaitable<CommandResult> update_managed_cron_output(CommandContext ctx, nlohmann::json payload) {
  auto input = ctx.args(payload).record("input", cron::read_update_managed_cron_output_input);
  if (!input) co_return std::unexpected(input.error());
  auto updated = co_await cron::update_managed_cron_output(cron::cron_context(ctx.client), std::move(*input));
  if (!updated) co_return failed(std::move(updated.error()));
  if (!*updated) co_return nlohmann::ordered_json();
  co_return cron::to_json(**updated);
}

// The finished runs of every managed job, each imported once into its conversation.
asio::awaitable<CommandResult> sync_cron_outputs(CommandContext ctx, nlohmann::json /*args*/) {
  auto synced = co_await cron::sync_cron_outputs(cron::cron_context(ctx.client));
  if (!synced) co_return failed(std::move(synced.error()));
  co_return cron::to_json(*synced);
}

// The job off the gateway, its record retired; the conversation and its history stay.
asio::awaitable<CommandResult> remove_managed_cron(CommandContext ctx, nlohmann::json payload) {
  auto job_id = ctx.args(payload).text("jobId");
  if (!job_id) co_return std::unexpected(job_id.error());
  auto removed = co_await cron::retire_managed_cron_job(cron::cron_context(ctx.client), *job_id);
  if (!removed) co_return failed(std::move(removed.error()));
  co_return cron::to_json(*removed);
}

// The newest run result that reached the job's conversation, from the store alone; null when none.
asio::awaitable<CommandResult> latest_cron_output_result(CommandContext ctx, nlohmann::json payload) {
  auto job_id = ctx.args(payload).text("jobId");
  if (!job_id) co_return std::unexpected(job_id.error());
  auto latest = co_await cron::latest_cron_output_result(ctx.client->store, *job_id);
  if (!latest) co_return failed(std::move(latest.error()));
  co_return cron::to_json(*latest);
}

constexpr std::array kCronCommands{
    Command{"resolve_dingtalk_cron_target", &resolve_dingtalk_cron_target},
    Command{"cron_output_compatible", &cron_output_compatible},
    Command{"create_managed_cron", &create_managed_cron},
    Command{"list_managed_cron_outputs", &list_managed_cron_outputs},
    Command{"update_managed_cron_output", &update_managed_cron_output},
    Command{"latest_cron_output_result", &latest_cron_output_result},
    Command{"sync_cron_outputs", &sync_cron_outputs},
    Command{"remove_managed_cron", &remove_managed_cron},
};

}  // namespace

std::span<const Command> cron_commands() { return kCronCommands; }

}  // namespace vel::commands
