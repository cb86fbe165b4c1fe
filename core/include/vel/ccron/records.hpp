#pragma once

// The records of conversational cron: the job a proposal carries, the parser agent's reply,
// the proposal waiting for its confirmation word, and the values handed to the page.
//
// Reading checks form only (content rules are validate_cron_spec's): keys not listed are
// ignored; a missing required key, a value of the wrong JSON type (null included, except for
// an optional field, where null means absent) or an enumeration value outside its list fails
// with the reader's message. Integers must be JSON integers within their range: no fraction,
// no exponent. Repeated keys are refused where text is parsed (parse_strict).
//
// Writing keeps the declared field order and leaves absent optional fields out. The tree form
// (nlohmann::json) holds the same keys sorted at every depth, as every generic JSON value of
// the program does.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vel/client/json.hpp"
#include "vel/cron/dingtalk_target.hpp"
#include "vel/cron/records.hpp"

namespace vel::ccron {

using cron::CronOutputConfig;
using cron::CronOutputMode;
using cron::DingtalkTargetKind;
using json::JsonError;

template <class T>
using Read = std::expected<T, JsonError>;

// What a proposal asks the gateway to do with a job.
enum class CronProposalAction { Create, Update, Pause, Resume, Delete };
std::string_view to_string(CronProposalAction action);
std::ostream& operator<<(std::ostream& os, CronProposalAction action);

// When a job runs; handed to the gateway as it is.
struct ConversationalCronSchedule {
  struct At {
    std::string at;
    bool operator==(const At&) const = default;
  };
  struct Every {
    std::uint64_t every_ms = 0;
    std::optional<std::int64_t> anchor_ms;
    bool operator==(const Every&) const = default;
  };
  struct Cron {
    std::string expr;
    std::string tz;
    bool operator==(const Cron&) const = default;
  };
  std::variant<At, Every, Cron> value;

  bool operator==(const ConversationalCronSchedule&) const = default;
};

// One scheduled job as the parser proposes it and as a confirmation carries it out.
struct ConversationalCronSpec {
  std::uint32_t format_version = 1;
  std::optional<std::string> job_id;
  std::string name;
  std::optional<std::string> description;
  bool enabled = true;
  ConversationalCronSchedule schedule;
  std::string schedule_summary;
  std::string agent_id = "main";
  std::string message;
  std::optional<std::string> model;
  std::optional<std::string> thinking;
  std::optional<std::uint64_t> timeout_seconds;
  std::optional<std::string> conversation_id;
  std::string conversation_title;
  CronOutputConfig output;
  std::optional<DingtalkTargetKind> dingtalk_target_kind;
  std::optional<std::int64_t> created_at_ms;
  std::optional<std::int64_t> updated_at_ms;
  std::optional<std::int64_t> confirmed_at_ms;

  bool operator==(const ConversationalCronSpec&) const = default;
};

// An existing job the parser offers to choose from.
struct CronTaskCandidate {
  std::string job_id;
  std::string name;
  bool enabled = true;
  std::optional<std::string> schedule_summary;
  std::optional<std::string> agent_id;

  bool operator==(const CronTaskCandidate&) const = default;
};

// The parser agent's one JSON object, tagged by "kind".
struct ParserEnvelope {
  struct NotCron {
    bool operator==(const NotCron&) const = default;
  };
  struct Clarification {
    std::string message;
    bool operator==(const Clarification&) const = default;
  };
  struct Selection {
    std::string message;
    std::vector<CronTaskCandidate> candidates;
    bool operator==(const Selection&) const = default;
  };
  struct Proposal {
    CronProposalAction action = CronProposalAction::Create;
    ConversationalCronSpec spec;
    bool operator==(const Proposal&) const = default;
  };
  std::variant<NotCron, Clarification, Selection, Proposal> value;

  bool operator==(const ParserEnvelope&) const = default;
};

// One row of a confirmation table.
struct CronDetailRow {
  std::string label;
  std::string value;
  bool operator==(const CronDetailRow&) const = default;
};

// One exchange with the parser within a dialog.
struct CronParserDialogTurn {
  std::string user;
  std::string assistant;
  bool operator==(const CronParserDialogTurn&) const = default;
};

// A validated proposal waiting for its confirmation word.
struct PendingCronProposal {
  std::string source_conversation_id;
  std::string source_agent_id;
  std::uint64_t version = 0;
  CronProposalAction action = CronProposalAction::Create;
  ConversationalCronSpec spec;
  std::vector<CronDetailRow> rows;
  std::string required_confirmation;  // 确认删除 for delete, 确认 otherwise
  std::int64_t created_at_ms = 0;
  std::optional<std::string> target_revision;  // none for create

  bool operator==(const PendingCronProposal&) const = default;
};

// What proposing and cancelling answer.
struct ConversationalCronReply {
  // The same three forms as the parser's answer (the candidates rebuilt from the gateway).
  using NotCron = ParserEnvelope::NotCron;
  using Clarification = ParserEnvelope::Clarification;
  using Selection = ParserEnvelope::Selection;
  struct Confirmation {
    PendingCronProposal proposal;
    bool operator==(const Confirmation&) const = default;
  };
  struct Cancelled {
    std::string message;
    bool operator==(const Cancelled&) const = default;
  };
  std::variant<NotCron, Clarification, Selection, Confirmation, Cancelled> value;

  bool operator==(const ConversationalCronReply&) const = default;
};

// What a confirmation answers. `gateway_result` is written as it is.
struct ConfirmedConversationalCron {
  CronProposalAction action = CronProposalAction::Create;
  std::uint64_t proposal_version = 0;
  ConversationalCronSpec spec;
  nlohmann::json gateway_result;

  bool operator==(const ConfirmedConversationalCron&) const = default;
};

// What updating an existing job from a proposal answers: the gateway's job as received and
// its output record, if any. Written like cron::CreateManagedCronResult.
struct UpdateManagedCronResult {
  nlohmann::json job;
  std::optional<cron::CronOutputJob> output_job;
};

// Readers.
// The text `key` of an object: "missing field `<key>`" when absent, a wrong type when not text.
Read<std::string> read_required_text(const nlohmann::json& object, std::string_view key);
Read<CronProposalAction> read_cron_proposal_action(const nlohmann::json& v);
Read<ConversationalCronSchedule> read_conversational_cron_schedule(const nlohmann::json& v);
Read<ConversationalCronSpec> read_conversational_cron_spec(const nlohmann::json& v);
Read<CronTaskCandidate> read_cron_task_candidate(const nlohmann::json& v);
Read<std::vector<CronTaskCandidate>> read_cron_task_candidates(const nlohmann::json& v);
Read<ParserEnvelope> read_parser_envelope(const nlohmann::json& v);
// The text parsed strictly (a repeated key fails), then read.
Read<ParserEnvelope> read_parser_envelope(std::string_view text);
Read<ConversationalCronSpec> read_conversational_cron_spec(std::string_view text);

// Writers, in declared key order.
nlohmann::ordered_json to_json(const ConversationalCronSchedule& schedule);
nlohmann::ordered_json to_json(const ConversationalCronSpec& spec);
nlohmann::ordered_json to_json(const CronTaskCandidate& candidate);
nlohmann::ordered_json to_json(const std::vector<CronTaskCandidate>& candidates);
nlohmann::ordered_json to_json(const CronDetailRow& row);
nlohmann::ordered_json to_json(const PendingCronProposal& proposal);
nlohmann::ordered_json to_json(const ConversationalCronReply& reply);
nlohmann::ordered_json to_json(const ConfirmedConversationalCron& confirmed);
nlohmann::ordered_json to_json(const UpdateManagedCronResult& result);

// The tree form of a written record: the same keys, sorted at every depth.
template <class Record>
nlohmann::json to_json_tree(const Record& record) {
  return nlohmann::json(to_json(record));
}

}  // namespace vel::ccron
