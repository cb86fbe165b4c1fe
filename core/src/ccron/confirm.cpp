/*
 * Carries out a pending cron proposal once a message confirms it. conversational_cron_confirm
 * finds the proposal under the state handle, runs check_and_execute on a clone, and removes the
 * stored one only after the action succeeded, so a failed check or a refused request leaves it
 * ready for another try. Before acting, the gateway's agents, channels and jobs are read afresh
 * and checked. The exception is a create whose outcome is unknown: CreateWatch records how
 * cron.add ended, and such a proposal is withdrawn, because confirming it again could add the job
 * twice.
 */
#include "vel/ccron/confirm.hpp"

#include <fmt/format.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "vel/ccron/dingtalk_check.hpp"
#include "vel/ccron/fields.hpp"
#include "vel/ccron/interpret.hpp"
#include "vel/ccron/proposal.hpp"
#include "vel/ccron/state.hpp"
#include "vel/ccron/update_job.hpp"
#include "vel/client/log.hpp"
#include "vel/conversation/cron/output_jobs.hpp"
#include "vel/cron/create.hpp"
#include "vel/cron/job_list.hpp"
#include "vel/cron/remove.hpp"

namespace vel::ccron {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// Counted in decoded characters after trimming, not in bytes, because that is how
// require_text_field measures.
constexpr std::size_t kSourceConversationIdLimit = 512;

// The gateway's agents, channels and whole job list, as the checks read them.
struct LiveGatewayData {
  // Reply to agents.list, searched by check_execution_agent for the spec's agent.
  Json agents;
  // Reply to channels.status, from which check_external_channel reads "channelOrder" and
  // "channelAccounts".
  Json channels;
  Json jobs;  // {"jobs": [...]}, every page
};

// What carrying out the action gave.
struct Executed {
  // Starts as the proposal's spec; the execute functions write back what the action settled, such
  // as the job id or the enabled state, and the confirm step adds the times.
  ConversationalCronSpec spec;
  // Its shape depends on the action: pause and resume pass on the bare cron.update reply, the
  // others build an object.
  Json gateway_result;
};

// Whether the gateway was asked to create the job and did not refuse it; how cron.add failed
// when its outcome is open.
struct CreateWatch {
  // Stays false when a check fails before cron.add, which tells the confirm step that the proposal
  // can be kept.
  bool sent = false;
  // Also false after a successful reply, so sent without refused covers a job that was added
  // before a later step failed.
  bool refused = false;
  std::optional<CoreError> lost;
};

// The two words are not interchangeable: Confirm does not carry out a deletion, and ConfirmDelete
// does not confirm any other action.
bool word_confirms(ConfirmationWord word, CronProposalAction action) {
  if (action == CronProposalAction::Delete) return word == ConfirmationWord::ConfirmDelete;
  return word == ConfirmationWord::Confirm;
}

// Wraps the flat list as {"jobs": [...]}, the shape that target_revision_for is handed as
// live->jobs.
asio::awaitable<Result<Json>> confirm_job_list(cron::CronContext ctx) {
  auto jobs = co_await cron::list_gateway_cron_jobs(ctx);
  if (!jobs) co_return fail(jobs.error());
  // Created as an array so that a gateway without jobs gives []; a default Json would stay null.
  Json list = Json::array();
  for (Json& job : *jobs) list.push_back(std::move(job));
  co_return Json{{"jobs", std::move(list)}};
}

// On a strand of its own: the three requests go out together; the first to fail, in the order
// they finished, is the answer.
asio::awaitable<Result<LiveGatewayData>> confirm_reads_together(cron::CronContext ctx) {
  // This is the strand made in read_confirm_live_data. The three children are spawned on it, so
  // their code takes turns even when the underlying executor has several threads.
  auto ex = co_await asio::this_coro::executor;
  auto agents = ctx.request("agents.list", Json::object());
  auto channels = ctx.request("channels.status", Json::object());
  auto jobs = confirm_job_list(ctx);
  // With asio::deferred nothing starts yet; the requests go out when the group is awaited below.
  auto group = asio::experimental::make_parallel_group(asio::co_spawn(ex, std::move(agents), asio::deferred),
                                                       asio::co_spawn(ex, std::move(channels), asio::deferred),
                                                       asio::co_spawn(ex, std::move(jobs), asio::deferred));
  // wait_for_all lets every request finish even if one fails early. `order` lists argument
  // positions by completion, so {2, 0, 1} means the job list came back first.
  auto [order, agents_ex, agents_reply, channels_ex, channels_reply, jobs_ex, jobs_reply] =
      co_await std::move(group).async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  // Exceptions are raised before the replies are looked at, since a coroutine that threw produced
  // no reply of its own. They are taken in argument order, not in finishing order.
  for (const std::exception_ptr& e : {agents_ex, channels_ex, jobs_ex})
    if (e) std::rethrow_exception(e);
  const std::array<const Result<Json>*, 3> replies = {&agents_reply, &channels_reply, &jobs_reply};
  // With order {2, 0, 1} and both agents and jobs failed, position 2 is met first and the jobs
  // error is returned.
  for (std::size_t i : order)
    if (!*replies[i]) co_return fail(replies[i]->error());
  co_return LiveGatewayData{std::move(*agents_reply), std::move(*channels_reply), std::move(*jobs_reply)};
}

// The strand is needed because all three requests work through one ctx; spawned directly on a
// multi-threaded executor, they could touch what it shares at the same time.
asio::awaitable<Result<LiveGatewayData>> read_confirm_live_data(cron::CronContext ctx) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto reads = confirm_reads_together(std::move(ctx));
  co_return co_await asio::co_spawn(strand, std::move(reads), asio::use_awaitable);
}

// Takes the request as an awaitable that has not run yet: an asio coroutine starts only when
// awaited, so `sent` is set before its body begins. The reply itself is passed on unchanged.
asio::awaitable<Result<Json>> watched_create(asio::awaitable<Result<Json>> sent, std::shared_ptr<CreateWatch> watch) {
  watch->sent = true;
  auto reply = co_await std::move(sent);
  // A success leaves refused false and lost empty; an error that settles the outcome sets refused;
  // an open one leaves refused false and is kept in lost.
  watch->refused = !reply && !gateway_outcome_open(reply.error());
  if (!reply && !watch->refused) watch->lost = reply.error();
  co_return reply;
}

// `ctx` whose cron.add tells `watch` whether it went out and how it ended.
cron::CronContext watching_create(cron::CronContext ctx, std::shared_ptr<CreateWatch> watch) {
  // Copied out first, because the lambda replaces ctx.request and still has to reach the original.
  auto inner = ctx.request;
  // The lambda is a plain function that returns an awaitable, not a coroutine. Its captures are
  // used only during the call, and watched_create holds its own share of `watch`, so the coroutine
  // does not depend on the lambda staying alive.
  ctx.request = [inner, watch](std::string method, Json params) -> asio::awaitable<Result<Json>> {
    if (method != "cron.add") return inner(std::move(method), std::move(params));
    return watched_create(inner(std::move(method), std::move(params)), watch);
  };
  return ctx;
}

// Adds the job and copies the resulting ids into the spec. The job id is looked for in the output
// job, then as "id" in the returned job, then as "id" in a "job" object nested inside it. With
// none of these it is cleared, so the spec does not carry an id that the gateway did not give.
asio::awaitable<Result<Executed>> execute_create(cron::CronContext ctx, ConversationalCronSpec spec) {
  cron::ManagedTaskSpec task = spec_to_managed_cron_input(spec);
  auto adding = cron::add_managed_cron_job(std::move(ctx), std::move(task));  // named: g++ 12
  auto created = co_await std::move(adding);
  if (!created) co_return fail(created.error());
  // Only this branch also sets the conversation id and creation time; in the others the spec keeps
  // the values it came with.
  if (created->output_job) {
    spec.job_id = created->output_job->job_id;
    spec.conversation_id = created->output_job->conversation_id;
    spec.created_at_ms = created->output_job->created_at_ms;
  } else if (auto id = json::string_member(created->job, "id")) {
    spec.job_id = std::string(*id);
  } else if (const Json* job = json::object_member(created->job, "job"); job && json::string_member(*job, "id")) {
    spec.job_id = std::string(*json::string_member(*job, "id"));
  } else {
    spec.job_id.reset();
  }
  Json result = cron::to_json(*created);
  co_return Executed{std::move(spec), std::move(result)};
}

// The job keeps its id, so only the conversation id and creation time are refreshed, and only when
// the update reports an output job.
asio::awaitable<Result<Executed>> execute_update(cron::CronContext ctx, ConversationalCronSpec spec) {
  if (!spec.job_id) co_return fail(invalid_input(kUpdateWithoutJobId));
  cron::ManagedTaskSpec task = spec_to_managed_cron_input(spec);
  // A copy, because the id is moved into the update while the spec must still hold it for the
  // result.
  std::string job_id = *spec.job_id;
  auto updating = update_managed_cron_job(std::move(ctx), std::move(job_id), std::move(task));  // named: g++ 12
  auto updated = co_await std::move(updating);
  if (!updated) co_return fail(updated.error());
  if (updated->output_job) {
    spec.conversation_id = updated->output_job->conversation_id;
    spec.created_at_ms = updated->output_job->created_at_ms;
  }
  Json result = to_json(*updated);
  co_return Executed{std::move(spec), std::move(result)};
}

// Serves both pause and resume. The patch names only "enabled", so no other setting from the spec
// is sent.
asio::awaitable<Result<Executed>> execute_enabled(cron::CronContext ctx, ConversationalCronSpec spec, bool enabled) {
  if (!spec.job_id) co_return fail(invalid_input(kStateWithoutJobId));
  spec.enabled = enabled;
  // The doubled braces around "enabled" make the patch an object; a single pair would give the
  // array ["enabled", false].
  Json params = {{"id", *spec.job_id}, {"patch", {{"enabled", enabled}}}};
  auto reply = co_await ctx.request("cron.update", std::move(params));
  if (!reply) co_return fail(reply.error());
  co_return Executed{std::move(spec), std::move(*reply)};
}

// A job with an output job record is retired through retire_managed_cron_job; one without is
// removed by a direct cron.remove, and its result is marked "legacy".
asio::awaitable<Result<Executed>> execute_delete(cron::CronContext ctx, ConversationalCronSpec spec) {
  if (!spec.job_id) co_return fail(invalid_input(kDeleteWithoutJobId));
  const std::string job_id = *spec.job_id;
  auto record = co_await conversation::output_job_by_job_id(ctx.client->store, job_id);
  if (!record) co_return fail(record.error());
  // The test above catches a failed lookup, this one a lookup that found nothing. Merging them
  // would send a job down the direct route merely because the store could not be read.
  if (!*record) {
    Json params = {{"id", job_id}};
    auto reply = co_await ctx.request("cron.remove", std::move(params));
    if (!reply) co_return fail(reply.error());
    Json result = {{"job", std::move(*reply)}, {"legacy", true}, {"removed", true}};
    co_return Executed{std::move(spec), std::move(result)};
  }
  auto removed = co_await cron::retire_managed_cron_job(ctx, job_id);
  if (!removed) co_return fail(removed.error());
  // The call can succeed and still report that the job was not removed. That counts as a failure
  // here, so the proposal stays pending.
  if (!removed->removed)
    co_return fail(CoreError::internal(removed->operational_error.value_or(std::string(kDeletionUnverified))));
  Json result = cron::to_json(*removed);
  co_return Executed{std::move(spec), std::move(result)};
}

// Returns the chosen coroutine without awaiting it; the arguments are moved into that coroutine's
// own parameters. Delete leaves the switch so that the function ends in a return on every path.
asio::awaitable<Result<Executed>> execute_action(cron::CronContext ctx, CronProposalAction action,
                                                 ConversationalCronSpec spec) {
  switch (action) {
    case CronProposalAction::Create:
      return execute_create(std::move(ctx), std::move(spec));
    case CronProposalAction::Update:
      return execute_update(std::move(ctx), std::move(spec));
    case CronProposalAction::Pause:
      return execute_enabled(std::move(ctx), std::move(spec), false);
    case CronProposalAction::Resume:
      return execute_enabled(std::move(ctx), std::move(spec), true);
    case CronProposalAction::Delete:
      break;
  }
  return execute_delete(std::move(ctx), std::move(spec));
}

// Steps that read and check the gateway, then the action itself.
asio::awaitable<Result<Executed>> check_and_execute(cron::CronContext ctx, PendingCronProposal proposal) {
  // Read at confirmation time, since agents, channels or the job may have changed after the
  // proposal was made.
  auto live = co_await read_confirm_live_data(ctx);
  if (!live) co_return fail(live.error());
  ConversationalCronSpec spec = std::move(proposal.spec);
  if (auto r = check_execution_agent(live->agents, spec.agent_id); !r) co_return fail(r.error());
  if (auto r = check_external_channel(live->channels, spec.output); !r) co_return fail(r.error());
  const bool existing_job = proposal.action != CronProposalAction::Create;
  // The target's present revision is compared with the one stored in the proposal; a difference
  // ends the confirmation before any change is sent.
  auto revision = target_revision_for(live->jobs, existing_job, spec.job_id);
  if (!revision) co_return fail(revision.error());
  if (*revision != proposal.target_revision) co_return fail(invalid_input(kTargetChanged));
  // Named, not built inside the co_await expression: g++ 12 destroys such temporaries twice.
  auto check = check_dingtalk_recipient(std::move(spec));
  // The check may rewrite the target, so the action has to use *checked; `spec` was moved from.
  auto checked = co_await std::move(check);
  if (!checked) co_return fail(checked.error());

  // Named, not built inside the co_await expression: g++ 12 destroys such temporaries twice.
  auto action = execute_action(std::move(ctx), proposal.action, std::move(*checked));
  co_return co_await std::move(action);
}

// Removes the conversation's proposal when it is still the one numbered `version`.
bool take_if_version(ConversationalCronState& state, const std::string& conversation_id, std::uint64_t version) {
  const PendingCronProposal* current = pending_proposal_for(state.pending_proposals, conversation_id);
  // A proposal stored under the same conversation with another version is left alone.
  if (!current || current->version != version) return false;
  (void)take_pending_proposal(state.pending_proposals, conversation_id);
  return true;
}

}  // namespace

// When both fields are bad, the error for the conversation id is the one returned; other members
// are ignored.
Read<ConfirmConversationalCronInput> read_confirm_conversational_cron_input(const Json& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct ConfirmConversationalCronInput"));
  auto conversation_id = read_required_text(v, "sourceConversationId");
  if (!conversation_id) return std::unexpected(conversation_id.error());
  auto message = read_required_text(v, "message");
  if (!message) return std::unexpected(message.error());
  return ConfirmConversationalCronInput{std::move(*conversation_id), std::move(*message)};
}

std::string exact_word_required(std::string_view required_confirmation) {
  return fmt::format("this proposal requires an exact '{}' message", required_confirmation);
}

asio::awaitable<Result<ConfirmedConversationalCron>> conversational_cron_confirm(cron::CronContext ctx,
                                                                                 ConfirmConversationalCronInput input) {
  auto conversation_id =
      require_text_field("sourceConversationId", input.source_conversation_id, kSourceConversationIdLimit);
  if (!conversation_id) co_return fail(conversation_id.error());

  // The handle lives until the coroutine ends, so it spans the gateway calls, and `stored` points
  // into it.
  auto state = co_await lock_conversational_cron(ctx.client);
  const PendingCronProposal* stored = pending_proposal_for(state->pending_proposals, *conversation_id);
  if (!stored) co_return fail(invalid_input(kNoPendingProposal));
  if (!word_confirms(classify_confirmation_word(input.message), stored->action))
    co_return fail(CoreError::internal(exact_word_required(stored->required_confirmation)));
  // check_and_execute consumes its proposal, so it gets a clone. The action and version are copied
  // out because both are needed after the clone has been moved away.
  PendingCronProposal proposal = clone_pending_cron_proposal(*stored);
  const CronProposalAction action = proposal.action;
  const std::uint64_t version = proposal.version;

  auto watch = std::make_shared<CreateWatch>();
  auto executing = check_and_execute(watching_create(ctx, watch), std::move(proposal));  // named: g++ 12
  auto executed = co_await std::move(executing);
  if (!executed) {
    // A failed agent check leaves sent false, so the proposal stays; a cron.add that ended open
    // has sent true and refused false, so it is withdrawn.
    if (action == CronProposalAction::Create && watch->sent && !watch->refused) {
      const bool withdrawn = take_if_version(*state, *conversation_id, version);
      log::core()->warn("conversational cron create outcome unknown conversation={} version={} withdrawn={} error={}",
                        *conversation_id, version, withdrawn, executed.error().display());
      // The gateway's own failure, rather than the create's account of it.
      const CoreError& cause = watch->lost ? *watch->lost : executed.error();
      co_return fail(CoreError::internal(fmt::format("{}（{}）", kCreateUncertain, cause.display())));
    }
    co_return fail(executed.error());
  }

  const std::int64_t confirmed_at = now_unix_ms();
  executed->spec.confirmed_at_ms = confirmed_at;
  // A deleted job gets only the confirmation time; for the other actions both times are the same
  // value.
  if (action != CronProposalAction::Delete) executed->spec.updated_at_ms = confirmed_at;

  // The parser dialog is dropped only once this proposal has been taken, so a proposal with
  // another version keeps its dialog.
  if (!take_if_version(*state, *conversation_id, version)) co_return fail(invalid_input(kProposalReplaced));
  (void)take_parser_dialog(state->parser_dialogs, *conversation_id);
  log::core()->info("conversational cron confirmed conversation={} version={} action={}", *conversation_id, version,
                    to_string(action));
  co_return ConfirmedConversationalCron{action, version, std::move(executed->spec),
                                        std::move(executed->gateway_result)};
}

}  // namespace vel::ccron
