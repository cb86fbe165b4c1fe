/*
 * Turns one chat message about scheduled jobs into a reply. Control runs one way: check the input,
 * settle messages that merely confirm or cancel, take the pending proposal and copy the dialog,
 * fetch agents, channels and jobs, run the parser, then interpret its answer. The parser is shown
 * reduced views of the fetched data, while the interpreting step gets the full data. Pending
 * proposals and dialogs live in state shared through the client; the turn does not hold its lock
 * across the gateway requests or the parser run.
 */
#include "vel/ccron/propose.hpp"

#include <fmt/format.h>

#include <array>

#include "vel/ccron/fields.hpp"
#include "vel/ccron/interpret.hpp"
#include "vel/ccron/parser_run.hpp"
#include "vel/ccron/pending.hpp"
#include "vel/ccron/proposal.hpp"
#include "vel/ccron/state.hpp"
#include "vel/client/json.hpp"
#include "vel/client/overloaded.hpp"
#include "vel/cron/job_list.hpp"

namespace vel::ccron {
namespace {

using CJson = nlohmann::json;

constexpr std::size_t kTurnConversationIdLimit = 512;
constexpr std::size_t kTurnMessageLimit = 20000;
constexpr std::size_t kTurnTimezoneLimit = 256;

// The account flags the parser and the channel check look at.
constexpr std::array<const char*, 5> kAccountFlags = {"configured", "enabled", "linked", "running", "connected"};
// What the parser is told of a job's delivery: where it goes, never to whom.
constexpr std::array<const char*, 2> kDeliveryShown = {"channel", "accountId"};

// Builds a new input from the values the checkers return and leaves the caller's copy as it was;
// the turn later stores that copy's message in the dialog. The first failing field decides the
// error. The result is filled by position, so the order must match the struct's members.
Result<ConversationalCronPromptInput> checked_input(const ConversationalCronPromptInput& in) {
  auto conversation = require_text_field("sourceConversationId", in.source_conversation_id, kTurnConversationIdLimit);
  if (!conversation) return fail(std::move(conversation.error()));
  auto agent = validate_agent_id(in.source_agent_id);
  if (!agent) return fail(std::move(agent.error()));
  auto message = require_text_field("message", in.message, kTurnMessageLimit);
  if (!message) return fail(std::move(message.error()));
  auto timezone = require_text_field("timezone", in.timezone, kTurnTimezoneLimit);
  if (!timezone) return fail(std::move(timezone.error()));
  return ConversationalCronPromptInput{std::move(*conversation), std::move(*agent), std::move(*message),
                                       std::move(*timezone)};
}

struct LiveData {
  CJson agents;
  CJson channels;
  CJson jobs;  // {"jobs": [...]}, every page
};

// Sends the requests one after another. The first failure ends the read, so a caller gets the
// whole set or an error, never a part of it. ctx is held by reference and must outlive the awaits.
boost::asio::awaitable<Result<LiveData>> read_live_data(const cron::CronContext& ctx) {
  LiveData live;
  auto agents = co_await ctx.request("agents.list", CJson::object());
  if (!agents) co_return fail(std::move(agents.error()));
  live.agents = std::move(*agents);
  auto channels = co_await ctx.request("channels.status", CJson::object());
  if (!channels) co_return fail(std::move(channels.error()));
  live.channels = std::move(*channels);
  auto listing = cron::list_gateway_cron_jobs(ctx);
  auto jobs = co_await std::move(listing);
  if (!jobs) co_return fail(std::move(jobs.error()));
  // Wrapped under "jobs" because parser_jobs_view looks the list up by that key.
  live.jobs = CJson{{"jobs", std::move(*jobs)}};
  co_return live;
}

}  // namespace

Read<ConversationalCronPromptInput> read_prompt_input(const CJson& v) {
  if (!v.is_object()) return std::unexpected(vel::json::invalid_type(v, "struct ConversationalCronPromptInput"));
  ConversationalCronPromptInput in;
  // Members are filled through pointers in this order, so when several keys are bad the error is
  // about the first: with both message and timezone missing, it names `message`.
  for (auto [key, field] : {std::pair{"sourceConversationId", &in.source_conversation_id},
                            std::pair{"sourceAgentId", &in.source_agent_id}, std::pair{"message", &in.message},
                            std::pair{"timezone", &in.timezone}}) {
    auto text = read_required_text(v, key);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  return in;
}

// Works as an allow-list: a field the gateway adds to its status stays out of the prompt until it
// is copied here. A section the lookups do not find is left out of the view, and unsuitable values
// inside a section are dropped one by one without failing the turn.
CJson parser_channels_view(const CJson& status) {
  CJson view = CJson::object();
  if (const CJson* order = vel::json::array_member(status, "channelOrder")) {
    CJson names = CJson::array();
    for (const CJson& name : *order) {
      if (name.is_string()) names.push_back(name);
    }
    view["channelOrder"] = std::move(names);
  }
  if (const CJson* labels = vel::json::object_member(status, "channelLabels")) {
    CJson kept = CJson::object();
    for (const auto& [id, label] : labels->items()) {
      if (label.is_string()) kept[id] = label;
    }
    view["channelLabels"] = std::move(kept);
  }
  if (const CJson* accounts = vel::json::object_member(status, "channelAccounts")) {
    CJson kept = CJson::object();
    for (const auto& [channel, list] : accounts->items()) {
      // A channel whose value is no array still gets an entry: {"a": null} becomes {"a": []}, so
      // the parser still sees the channel's id.
      CJson entries = CJson::array();
      if (list.is_array()) {
        for (const CJson& account : list) {
          if (!account.is_object()) continue;
          CJson entry = CJson::object();
          if (const auto id = vel::json::string_member(account, "accountId")) entry["accountId"] = *id;
          for (const char* flag : kAccountFlags) {
            // Tests whether the flag is there, not whether it is true, so a false flag is copied
            // as false and stays distinct from an absent one.
            if (const auto on = vel::json::bool_member(account, flag)) entry[flag] = *on;
          }
          entries.push_back(std::move(entry));
        }
      }
      kept[channel] = std::move(entries);
    }
    view["channelAccounts"] = std::move(kept);
  }
  return view;
}

// An agent without an id is skipped, while one without a name is kept with just its id. The
// "agents" list is written even when it is empty, unlike the channel view, which omits sections it
// does not find.
CJson parser_agents_view(const CJson& agents) {
  CJson list = CJson::array();
  if (const CJson* all = vel::json::array_member(agents, "agents")) {
    for (const CJson& agent : *all) {
      const auto id = vel::json::string_member(agent, "id");
      if (!id) continue;
      CJson kept{{"id", *id}};
      if (const auto name = vel::json::string_member(agent, "name")) kept["name"] = *name;
      list.push_back(std::move(kept));
    }
  }
  return CJson{{"agents", std::move(list)}};
}

// Flattens each job for the prompt: the message moves from payload up to the job itself, and
// delivery is cut to the shown keys. For example,
// {"id":"j1","payload":{"message":"hi"},"delivery":{"channel":"c","to":"u"}} becomes
// {"id":"j1","message":"hi","delivery":{"channel":"c"}}.
CJson parser_jobs_view(const CJson& jobs) {
  CJson list = CJson::array();
  if (const CJson* all = vel::json::array_member(jobs, "jobs")) {
    for (const CJson& job : *all) {
      if (!job.is_object()) continue;
      CJson kept = CJson::object();
      for (const char* key : {"id", "name", "enabled", "agentId", "schedule"}) {
        // Copied whatever the type, null included, unlike the message and delivery fields below,
        // which go through string_member.
        if (const auto it = job.find(key); it != job.end()) kept[key] = *it;
      }
      const CJson* payload = vel::json::object_member(job, "payload");
      if (const auto message = payload ? vel::json::string_member(*payload, "message") : std::nullopt)
        kept["message"] = *message;
      CJson delivery = CJson::object();
      if (const CJson* sent = vel::json::object_member(job, "delivery")) {
        for (const char* key : kDeliveryShown) {
          if (const auto text = vel::json::string_member(*sent, key)) delivery[key] = *text;
        }
      }
      // A delivery with neither shown key looks the same to the parser as a job without a
      // delivery.
      if (!delivery.empty()) kept["delivery"] = std::move(delivery);
      list.push_back(std::move(kept));
    }
  }
  return CJson{{"jobs", std::move(list)}};
}

CJson build_parser_context(const ConversationalCronPromptInput& in, const std::optional<PendingCronProposal>& previous,
                          const std::vector<CronParserDialogTurn>& dialog, const CJson& agents, const CJson& channels,
                          const CJson& jobs) {
  CJson history = CJson::array();
  for (const CronParserDialogTurn& turn : dialog) history.push_back(CJson{{"user", turn.user}, {"assistant", turn.assistant}});
  // The order of these assignments does not reach the prompt: nlohmann::json keeps object keys
  // sorted, so "agents" comes first in the dumped text. Arrays such as conversationHistory do keep
  // their order.
  CJson context = CJson::object();
  context["sourceConversationId"] = in.source_conversation_id;
  context["sourceAgentId"] = in.source_agent_id;
  context["timezone"] = in.timezone;
  context["userMessage"] = in.message;
  // Written as null when there is no earlier proposal, so the context has the same top-level keys
  // on each turn.
  context["previousProposal"] = previous ? to_json_tree(*previous) : CJson(nullptr);
  context["conversationHistory"] = std::move(history);
  context["agents"] = parser_agents_view(agents);
  context["channels"] = parser_channels_view(channels);
  context["jobs"] = parser_jobs_view(jobs);
  return context;
}

boost::asio::awaitable<Result<ConversationalCronReply>> conversational_cron_propose(const cron::CronContext& ctx,
                                                                                    ConversationalCronPromptInput input,
                                                                                    ProposeOptions options) {
  auto trimmed = checked_input(input);
  if (!trimmed) co_return fail(std::move(trimmed.error()));
  // A reference into trimmed, which lives in the coroutine frame until the end; the id must not be
  // moved out while later steps still use it.
  const std::string& conversation_id = trimmed->source_conversation_id;

  // Decided before the shared state is touched: a confirming message gets the kUseConfirmCommand
  // error and its pending proposal stays where it is. Cancelling needs neither gateway data nor a
  // parser run.
  switch (classify_confirmation_word(trimmed->message)) {
    case ConfirmationWord::Confirm:
    case ConfirmationWord::ConfirmDelete: co_return fail(CoreError::internal(std::string(kUseConfirmCommand)));
    case ConfirmationWord::Cancel: {
      auto cancel = conversational_cron_cancel(ctx.client, conversation_id);
      co_return co_await std::move(cancel);
    }
    case ConfirmationWord::Other: break;
  }

  // From here on the conversation has no pending proposal, whatever comes of the turn.
  std::optional<PendingCronProposal> previous;
  std::vector<CronParserDialogTurn> dialog;
  {
    // The inner block gives the lock back before the slow calls below. The proposal is taken out
    // of the state, but the dialog is only copied, so a turn that fails later still has its
    // history for the next one.
    auto state = co_await lock_conversational_cron(ctx.client);
    previous = take_pending_proposal(state->pending_proposals, conversation_id);
    if (const auto it = state->parser_dialogs.find(conversation_id); it != state->parser_dialogs.end())
      dialog = it->second;
  }

  auto live = co_await read_live_data(ctx);
  if (!live) co_return fail(std::move(live.error()));
  const CJson context = build_parser_context(*trimmed, previous, dialog, live->agents, live->channels, live->jobs);
  auto context_text = vel::json::dump(context);
  if (!context_text)
    co_return fail(CoreError::internal("serialize Cron parser context: " + context_text.error().message));

  auto run = run_cron_parser(ctx, std::string(kCronParserPrompt) + *context_text);
  auto reply = co_await std::move(run);
  if (!reply) co_return fail(std::move(reply.error()));
  auto envelope = parse_parser_reply(*reply);
  if (!envelope) co_return fail(std::move(envelope.error()));
  auto outcome = interpret_parser_envelope(*envelope, live->agents, live->channels, live->jobs);
  if (!outcome) co_return fail(std::move(outcome.error()));

  // This branch returns before the lock below is taken. The spec and options.dws are moved from
  // here and must not be read afterwards.
  if (auto* proposal = std::get_if<ParserOutcome::Proposal>(&outcome->value)) {
    auto build = build_pending_proposal(ctx, conversation_id, trimmed->source_agent_id, live->jobs, proposal->action,
                                        std::move(proposal->spec), std::move(options.dws));
    co_return co_await std::move(build);
  }
  // The lock was free while the parser ran, so another turn or a cancel may have changed the
  // state. The steps below therefore work on the dialogs as they are now, not on the copy taken
  // earlier.
  auto state = co_await lock_conversational_cron(ctx.client);
  // A message that is not about cron ends the dialog, so its stored turns do not go into a later
  // parser context.
  if (std::holds_alternative<ParserOutcome::NotCron>(outcome->value)) {
    (void)take_parser_dialog(state->parser_dialogs, conversation_id);
    co_return ConversationalCronReply{ConversationalCronReply::NotCron{}};
  }
  if (auto* clarification = std::get_if<ParserOutcome::Clarification>(&outcome->value)) {
    // The assistant's side is stored as dialog_text, which is separate from the message returned
    // to the user; it comes back as conversationHistory on the next turn.
    append_parser_dialog_turn(state->parser_dialogs, conversation_id, input.message, clarification->dialog_text);
    co_return ConversationalCronReply{ConversationalCronReply::Clarification{std::move(clarification->message)}};
  }
  auto& selection = std::get<ParserOutcome::Selection>(outcome->value);
  append_parser_dialog_turn(state->parser_dialogs, conversation_id, input.message, selection.dialog_text);
  co_return ConversationalCronReply{
      ConversationalCronReply::Selection{std::move(selection.message), std::move(selection.candidates)}};
}

// Takes client and id by value, so the coroutine owns both while it waits for the lock.
boost::asio::awaitable<ConversationalCronReply> conversational_cron_cancel(CoreClient client,
                                                                           std::string conversation_id) {
  bool had_something = false;
  {
    auto state = co_await lock_conversational_cron(client);
    had_something = take_pending_proposal(state->pending_proposals, conversation_id).has_value();
    // The take must stand left of ||. With the operands swapped, a found proposal (had_something
    // already true) would short-circuit the call and leave the dialog stored. As written, a
    // proposal without a dialog gives false || true, which is true.
    had_something = take_parser_dialog(state->parser_dialogs, conversation_id).has_value() || had_something;
  }
  co_return ConversationalCronReply{
      ConversationalCronReply::Cancelled{std::string(had_something ? kCancelledText : kNothingPendingText)}};
}

}  // namespace vel::ccron
