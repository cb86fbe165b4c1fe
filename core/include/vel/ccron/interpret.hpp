#pragma once

// Reading the cron request parser's reply: the one JSON object it answers (the envelope),
// checked against what the gateway itself says. A clarification's or selection's message goes
// through the field checks, a selection's candidates are rebuilt from the gateway's live job
// list, and a proposal's job is validated and its agent and external channel matched against
// the live agents and channels. Pure: nothing is sent, no state is touched.
//
//   auto envelope = parse_parser_reply(text);
//   auto outcome = interpret_parser_envelope(*envelope, agents, channels, jobs);

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/ccron/records.hpp"
#include "vel/client/error.hpp"

namespace vel::ccron {

inline constexpr std::string_view kParserNotJson = "Cron proposal parser returned non-JSON output";
inline constexpr std::string_view kParserInvalidJson = "Cron proposal parser returned invalid JSON: ";

// What a parser reply amounts to once checked.
struct ParserOutcome {
  struct NotCron {};
  struct Clarification {
    std::string message;
    std::string dialog_text;  // the message
  };
  struct Selection {
    std::string message;
    std::vector<CronTaskCandidate> candidates;
    std::string dialog_text;  // {"candidates": [...], "message": ...}, keys sorted, compact
  };
  struct Proposal {
    CronProposalAction action = CronProposalAction::Create;
    ConversationalCronSpec spec;  // validated
  };
  std::variant<NotCron, Clarification, Selection, Proposal> value;
};

// The trimmed reply must open with "{" and close with "}" (kParserNotJson otherwise), then be
// exactly one envelope (kParserInvalidJson and the reader's description otherwise).
Result<ParserEnvelope> parse_parser_reply(std::string_view text);

// `agents`, `channels`, `jobs`: the replies of agents.list, channels.status and the whole
// cron.list ({"jobs": [...]}). A proposal for an existing job keeps what the parser was not
// shown of it (keep_hidden_settings) before it is validated.
Result<ParserOutcome> interpret_parser_envelope(const ParserEnvelope& envelope, const nlohmann::json& agents,
                                                const nlohmann::json& channels, const nlohmann::json& jobs);

// The parser is not shown a job's description, model, thinking level, time-out or recipient
// (propose.hpp), so it cannot copy them into a proposal for that job: where the proposal leaves
// one out, it is taken from the live `job`. The recipient only while the proposal keeps the
// job's channel and account (announce delivery): another account is another sender, whose
// recipient the user must name.
ConversationalCronSpec keep_hidden_settings(ConversationalCronSpec spec, const nlohmann::json& job);

// Each parser candidate looked up by its job id among `jobs`; name, enabled state, agent and
// (when the job's schedule has a summary rule) the summary are the job's own.
Result<std::vector<CronTaskCandidate>> rebuild_selection_candidates(const std::vector<CronTaskCandidate>& candidates,
                                                                    const nlohmann::json& jobs);

// "execution agent '<id>' is not configured" unless agents.list lists the agent.
VoidResult check_execution_agent(const nlohmann::json& agents, std::string_view agent_id);

// For an external route: the channel configured, the account under it, and none of the
// account's flags false. Routes to the main conversation or nowhere pass.
VoidResult check_external_channel(const nlohmann::json& channels, const cron::CronOutputConfig& output);

// The summary of a gateway job's schedule ({"kind": "every"|"cron"|"at", ...}) when its kind
// has a rule; none otherwise.
std::optional<std::string> gateway_schedule_summary(const nlohmann::json& job);

}  // namespace vel::ccron
