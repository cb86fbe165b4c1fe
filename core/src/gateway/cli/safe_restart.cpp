/*
 * Reads what the command line says about a safe restart: whether its help text offers one, and
 * what its JSON reply holds. The reply is cut out of the surrounding output, parsed without
 * exceptions and copied member by member into a SafeRestartResponse. A member of the wrong type
 * throws Bad, which parse_safe_restart_response catches, so callers see an empty optional and no
 * exception. The last two functions work on a parsed reply and give the refusal reason and the
 * amount of active work.
 */
#include "vel/gateway/cli/safe_restart.hpp"

#include <nlohmann/json.hpp>

#include "../config/json_members.hpp"
#include "vel/client/text.hpp"

namespace vel::gateway {
namespace {

using Json = nlohmann::json;

// A member read: absent/null is fine (nullopt), a value of the wrong type fails the reply.
struct Bad {};

const Json* present(const Json& obj, std::string_view key) {
  const Json* v = detail::member(obj, key);
  return v && !v->is_null() ? v : nullptr;
}

std::optional<std::string> opt_string(const Json& obj, std::string_view key) {
  const Json* v = present(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw Bad{};
  return v->get<std::string>();
}

std::optional<std::uint64_t> opt_count(const Json& obj, std::string_view key) {
  const Json* v = present(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_number_unsigned()) throw Bad{};  // negative, fractional and non-numbers all fail
  return v->get<std::uint64_t>();
}

const Json* opt_object(const Json& obj, std::string_view key) {
  const Json* v = present(obj, key);
  if (v && !v->is_object()) throw Bad{};
  return v;
}

SafeRestartResponse read_response(const Json& reply) {
  if (!reply.is_object()) throw Bad{};
  const Json* ok = detail::member(reply, "ok");
  // `ok` is the one member that must be there; a reply without a boolean here is rejected as a
  // whole.
  if (!ok || !ok->is_boolean()) throw Bad{};

  SafeRestartResponse r;
  r.ok = ok->get<bool>();
  r.result = opt_string(reply, "result");
  r.message = opt_string(reply, "message");
  r.error = opt_string(reply, "error");
  if (const Json* preflight = opt_object(reply, "preflight")) {
    SafeRestartPreflight p;
    if (const Json* counts = opt_object(*preflight, "counts")) {
      p.counts = SafeRestartCounts{
          .queue_size = opt_count(*counts, "queueSize"),
          .pending_replies = opt_count(*counts, "pendingReplies"),
          .embedded_runs = opt_count(*counts, "embeddedRuns"),
          .cron_runs = opt_count(*counts, "cronRuns"),
          .active_tasks = opt_count(*counts, "activeTasks"),
          .total_active = opt_count(*counts, "totalActive"),
      };
    }
    r.preflight = std::move(p);
  }
  return r;
}

}  // namespace

// All four texts must occur. The first three are matched with exact case, the last one in any
// case.
bool supports_safe_restart(std::string_view help_text) {
  return help_text.find("--safe") != std::string_view::npos && help_text.find("--json") != std::string_view::npos &&
         help_text.find("gateway.reload.deferralTimeoutMs") != std::string_view::npos &&
         ascii_lower(help_text).find("indefinite") != std::string::npos;
}

std::optional<SafeRestartResponse> parse_safe_restart_response(std::string_view output) {
  auto start = output.find('{');
  auto end = output.rfind('}');
  // The span runs from the first `{` to the last `}`, so `note {"ok":true} done` yields
  // `{"ok":true}`. A stray brace in the text around it widens the span, and the parse then fails.
  if (start == std::string_view::npos || end == std::string_view::npos || end < start) return std::nullopt;
  std::string_view span = output.substr(start, end - start + 1);
  Json reply = Json::parse(span.begin(), span.end(), nullptr, /*allow_exceptions=*/false);
  if (reply.is_discarded()) return std::nullopt;
  try {
    return read_response(reply);
  } catch (const Bad&) {
    return std::nullopt;
  }
}

std::optional<std::string> refusal_text(const SafeRestartResponse& reply) {
  if (reply.ok) return std::nullopt;
  // `error` wins over `message`, which is used only when `error` yields no text.
  if (auto said = non_empty_trimmed(reply.error)) return said;
  return non_empty_trimmed(reply.message);
}

std::uint32_t active_task_count(const SafeRestartResponse& reply) {
  if (!reply.preflight || !reply.preflight->counts) return 0;
  const SafeRestartCounts& c = *reply.preflight->counts;
  // A reported total wins over the single counts, even when it is 0. Without one they are summed
  // with absent counts as 0: a queue size of 2 and 1 cron run give 3.
  if (c.total_active) return static_cast<std::uint32_t>(*c.total_active);
  std::uint64_t sum = 0;
  for (const auto& n : {c.queue_size, c.pending_replies, c.embedded_runs, c.cron_runs, c.active_tasks}) sum += n.value_or(0);
  return static_cast<std::uint32_t>(sum);
}

}  // namespace vel::gateway
