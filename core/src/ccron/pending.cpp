/*
 * Turns a validated job spec into a proposal that waits for the user's confirmation.
 * build_pending_proposal checks the recipient, fingerprints the live job, and then, under the
 * conversational cron lock, numbers the proposal, renders its table and stores it by conversation.
 * The table comes from proposal_rows, which chooses between the spec and the live job depending on
 * the action, while schedule_rule and proposal_output_text word the parts that need more than a
 * copy.
 */
#include "vel/ccron/pending.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "vel/ccron/dingtalk_check.hpp"
#include "vel/ccron/interpret.hpp"
#include "vel/ccron/proposal.hpp"
#include "vel/ccron/state.hpp"
#include "vel/client/json.hpp"
#include "vel/client/text.hpp"

namespace vel::ccron {
namespace {

using PJson = nlohmann::json;

constexpr std::string_view kDefaultSetting = "默认";
constexpr std::string_view kNoDescription = "无";
constexpr std::string_view kEnabledText = "启用";
constexpr std::string_view kDisabledText = "停用";
constexpr std::string_view kGatewayZone = "网关所在时区";

// Falls back both when there is no object and when the member is missing. An empty text in the
// member is kept as it is.
std::string text_or(const PJson* object, std::string_view key, std::string fallback) {
  if (!object) return fallback;
  const auto text = vel::json::string_member(*object, key);
  return text ? std::string(*text) : std::move(fallback);
}

// The offset a one-off time ends with, as the gateway reads it: "Z" (any case) or ±hh[:]mm;
// a time without one is UTC.
std::string one_off_zone(std::string_view at) {
  const auto digits = [](std::string_view t) {
    return std::ranges::all_of(t, [](char c) { return c >= '0' && c <= '9'; });
  };
  at = trim(at);
  if (at.ends_with('Z') || at.ends_with('z')) return "UTC";
  // The longer form is tried first. "T09:00+0800" has the six-character tail "0+0800", which has
  // no leading sign, so the five-character tail "+0800" is read and gives "UTC+08:00".
  for (const std::size_t size : {std::size_t{6}, std::size_t{5}}) {
    if (at.size() < size) continue;
    const std::string_view tail = at.substr(at.size() - size);
    const bool colon = size == 6;
    // The colon test keeps the end of a bare date from passing as an offset: the last six
    // characters of "2030-01-02" are "-01-02", with a sign in front but no colon at index 3.
    if ((tail[0] != '+' && tail[0] != '-') || (colon && tail[3] != ':')) continue;
    const std::string_view hh = tail.substr(1, 2);
    const std::string_view mm = tail.substr(colon ? 4 : 3, 2);
    if (digits(hh) && digits(mm)) return fmt::format("UTC{}{}:{}", tail[0], hh, mm);
  }
  return "UTC";
}

}  // namespace

// Gives the exact rule behind a gateway schedule, with a zone where one applies. An interval has
// none, so its zone stays empty and the table leaves that row out.
ScheduleRule schedule_rule(const PJson& schedule) {
  const auto kind = vel::json::string_member(schedule, "kind");
  if (kind == "cron") {
    const auto expr = vel::json::string_member(schedule, "expr");
    const auto tz = vel::json::string_member(schedule, "tz");
    // A missing or blank zone is shown as the gateway's own, so the user can see that none was
    // chosen.
    return {std::string(expr.value_or("")),
            tz && !trim(*tz).empty() ? std::string(trim(*tz)) : std::string(kGatewayZone)};
  }
  if (kind == "at") {
    const auto at = vel::json::string_member(schedule, "at");
    if (at) return {std::string(*at), one_off_zone(*at)};
  }
  if (kind == "every") {
    const PJson* every = vel::json::member(schedule, "everyMs");
    const PJson* anchor = vel::json::member(schedule, "anchorMs");
    if (every && every->is_number()) {
      // The number is printed as JSON has it, without rounding to larger units: 90000 with anchor
      // 5 reads "90000 毫秒（起点 5）".
      std::string rule = fmt::format("{} 毫秒", every->dump());
      if (anchor && anchor->is_number()) rule += fmt::format("（起点 {}）", anchor->dump());
      return {std::move(rule), std::nullopt};
    }
  }
  // An unknown kind, or a known one without its main member, is shown as raw JSON, so the user
  // still sees what the job holds. If even that cannot be written, the rule is empty.
  auto text = vel::json::dump(schedule);
  return {text ? std::move(*text) : std::string(), std::nullopt};
}

std::string proposal_output_text(const ConversationalCronSpec& spec) {
  switch (spec.output.mode) {
    case cron::CronOutputMode::None: return "静默/不输出";
    case cron::CronOutputMode::Main: return fmt::format("{} 专属对话", spec.agent_id);
    case cron::CronOutputMode::External: break;
  }
  std::string channel = spec.output.channel.value_or("未指定渠道");
  std::string target = spec.output.target.value_or("未指定目标");
  if (spec.output.channel == "dingtalk" || spec.output.channel == "dingtalk-connector") {
    channel = "钉钉";
    // Drops the five characters of "user:", so "user:abc" is shown as "钉钉 · abc". Only the display
    // copy changes; the spec keeps the full target.
    if (spec.output.target && target.starts_with("user:")) target.erase(0, 5);
  }
  return fmt::format("{} · {}", channel, target);
}

// Deleting has a word of its own, so the ordinary confirmation word is not the one asked for
// there.
std::string_view required_confirmation_for(CronProposalAction action) {
  return action == CronProposalAction::Delete ? kConfirmDeleteWord : kConfirmWord;
}

// Builds the table in display order. `live_job` may be null, and is for a new job; each value
// taken from it then falls back to the spec.
std::vector<CronDetailRow> proposal_rows(CronProposalAction action, const ConversationalCronSpec& spec,
                                         const PJson* live_job) {
  const bool acts_on_job_as_it_is = action == CronProposalAction::Pause || action == CronProposalAction::Resume ||
                                    action == CronProposalAction::Delete;
  // Pausing, resuming and deleting touch the live job by its id alone: the table shows that job
  // as the gateway has it, not as the parser described it.
  std::string name = spec.name;
  std::string schedule = spec.schedule_summary;
  std::string message = spec.message;
  // Starts from the spec in gateway form, so that schedule_rule can read a proposed schedule and a
  // live one alike.
  PJson timing = schedule_to_gateway(spec.schedule);
  if (acts_on_job_as_it_is && live_job) {
    name = text_or(live_job, "name", name);
    // A live schedule that cannot be summarised keeps the parser's wording, while the rule row
    // below still shows the live rule if the job has one.
    schedule = gateway_schedule_summary(*live_job).value_or(schedule);
    message = text_or(vel::json::object_member(*live_job, "payload"), "message", message);
    if (const PJson* live = vel::json::object_member(*live_job, "schedule")) timing = *live;
  }
  // The summary reads well but leaves things out: the rule itself and the zone it runs in
  // follow it, and an external route names the account that sends.
  const ScheduleRule rule = schedule_rule(timing);
  std::vector<CronDetailRow> rows{detail_row(kRowName, name), detail_row(kRowSchedule, schedule),
                                  detail_row(kRowScheduleRule, rule.rule)};
  if (rule.zone) rows.push_back(detail_row(kRowTimeZone, *rule.zone));
  rows.push_back(detail_row(kRowMessage, message));
  rows.push_back(detail_row(kRowOutput, proposal_output_text(spec)));
  if (spec.output.mode == cron::CronOutputMode::External)
    rows.push_back(detail_row(kRowSendingAccount, spec.output.account_id.value_or(std::string(kDefaultSetting))));
  // For an update the first row carries the new name, so this one tells the user which existing
  // job will change.
  if (action != CronProposalAction::Create && live_job) {
    rows.push_back(detail_row(kRowCurrentJob, text_or(live_job, "name", "")));
  }
  // A live job without an agent id is shown under "main".
  const std::string agent = acts_on_job_as_it_is && live_job ? text_or(live_job, "agentId", "main") : spec.agent_id;
  rows.push_back(detail_row(kRowAgent, agent));
  switch (action) {
    case CronProposalAction::Create:
    case CronProposalAction::Update:
      rows.push_back(detail_row(kRowModel, spec.model.value_or(std::string(kDefaultSetting))));
      rows.push_back(detail_row(kRowThinking, spec.thinking.value_or(std::string(kDefaultSetting))));
      rows.push_back(detail_row(kRowTimeout, spec.timeout_seconds ? fmt::format("{} 秒", *spec.timeout_seconds)
                                                                  : std::string(kDefaultSetting)));
      rows.push_back(detail_row(kRowDescription, spec.description.value_or(std::string(kNoDescription))));
      rows.push_back(detail_row(kRowEnabled, spec.enabled ? kEnabledText : kDisabledText));
      break;
    // Shows the state the job will have once the user confirms, not its present one.
    case CronProposalAction::Pause: rows.push_back(detail_row(kRowEnabled, kDisabledText)); break;
    case CronProposalAction::Resume: rows.push_back(detail_row(kRowEnabled, kEnabledText)); break;
    case CronProposalAction::Delete: break;
  }
  return rows;
}

// `ctx` and `jobs` are held by reference across suspensions and must outlive the task. Nothing is
// stored until every check has passed, so a failure leaves an earlier proposal for the
// conversation in place.
boost::asio::awaitable<Result<ConversationalCronReply>> build_pending_proposal(
    const cron::CronContext& ctx, std::string conversation_id, std::string agent_id, const PJson& jobs,
    CronProposalAction action, ConversationalCronSpec spec, cron::DwsOptions dws) {
  // Named tasks throughout: g++ 12 destroys a coroutine's by-value arguments twice when the call
  // stands inside the co_await expression.
  auto check = check_dingtalk_recipient(std::move(spec), std::move(dws));
  auto checked = co_await std::move(check);
  if (!checked) co_return fail(std::move(checked.error()));
  // Also settles the job id: a create must not have one, and any other action must name a job that
  // is in `jobs`. The lookup below therefore finds the job again.
  auto revision = target_revision_for(jobs, action != CronProposalAction::Create, checked->job_id);
  if (!revision) co_return fail(std::move(revision.error()));
  const PJson* live_job =
      action == CronProposalAction::Create || !checked->job_id ? nullptr : gateway_job_with_id(jobs, *checked->job_id);

  // Taken only after the recipient check, so the lock is not held while that runs. From here to
  // the end there is no further suspension, so version, proposal and dialog change together.
  auto state = co_await lock_conversational_cron(ctx.client);
  PendingCronProposal proposal;
  proposal.created_at_ms = now_unix_ms();
  // A new conversation starts at 0, so its first proposal gets version 1. The counter is kept
  // apart from the proposals, so taking one out does not restart the numbering. At the type's
  // maximum it stays put instead of wrapping to 0.
  std::uint64_t& version = state->proposal_versions[conversation_id];
  if (version < std::numeric_limits<std::uint64_t>::max()) ++version;
  proposal.version = version;
  proposal.source_conversation_id = conversation_id;
  proposal.source_agent_id = std::move(agent_id);
  proposal.action = action;
  // Has to come before the spec is moved into the proposal a few lines down.
  proposal.rows = proposal_rows(action, *checked, live_job);
  proposal.required_confirmation = std::string(required_confirmation_for(action));
  proposal.target_revision = std::move(*revision);
  proposal.spec = std::move(*checked);
  // Replaces an earlier proposal of the same conversation, so at most one is pending. The map gets
  // a copy because the original moves into the reply.
  state->pending_proposals.insert_or_assign(conversation_id, proposal);
  // The parser's dialog has led to a proposal, so its turns must not flow into the next request.
  state->parser_dialogs.erase(conversation_id);
  co_return ConversationalCronReply{ConversationalCronReply::Confirmation{std::move(proposal)}};
}

}  // namespace vel::ccron
