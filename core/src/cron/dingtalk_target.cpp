/*
 * Turns a DingTalk user id or employee number into a target of the form "user:<id>", or a status
 * that says why it could not. A user id is only checked and normalized, while an employee number
 * is looked up by running an external command-line tool twice: once for the login state, once for
 * the search. The tool's output is read as JSON, and its error documents are sorted into statuses
 * by keyword. The lookup blocks, so the awaitable entry points hand it to a thread pool.
 */
#include "vel/cron/dingtalk_target.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>

#include "vel/async/blocking.hpp"
#include "vel/client/files.hpp"
#include "vel/client/text.hpp"
#include "vel/platform/program_runner.hpp"

namespace vel::cron {
namespace {

using Status = DingtalkTargetStatus;

bool dingtalk_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Unlike the user id set, this one has no dot: "a.1" can be a user id but not an employee number.
bool employee_number_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// One whole JSON document, white space around it allowed; none otherwise.
std::optional<nlohmann::json> dws_document(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// A missing or non-boolean member counts as not true.
bool holds_true(const nlohmann::json& v, std::string_view key) { return json::bool_member(v, key) == true; }

// One run, its output read as JSON: the document and whether the run exited with 0, or the
// resolution that ends the lookup.
struct DwsAnswer {
  nlohmann::json doc;
  bool success = false;
};

// A non-zero exit does not end the lookup here: the document may describe the error, so it is
// passed on with success false for the caller to classify. Only a run that failed outright or gave
// no readable JSON ends it.
std::variant<DwsAnswer, DingtalkTargetResolution> dws_json_run(const std::vector<std::string>& args,
                                                               const DwsOptions& options) {
  auto run = run_dws_with_timeout(args, options);
  if (auto* failed = std::get_if<DingtalkTargetResolution>(&run)) return *failed;
  const DwsOutput& output = std::get<DwsOutput>(run);
  auto doc = parse_dws_json(output);
  if (!doc) return DingtalkTargetResolution::failed(Status::ProviderUnavailable);
  return DwsAnswer{std::move(*doc), output.success};
}

DingtalkTargetResolution resolve_employee_number(std::string_view value, const DwsOptions& options) {
  const auto number = acceptable_employee_number(value);
  if (!number) return DingtalkTargetResolution::failed(Status::InvalidInput);

  // The login is checked before the search, so a missing login is reported as such and not as a
  // failed search.
  auto status = dws_json_run({"auth", "status", "--format", "json"}, options);
  if (auto* failed = std::get_if<DingtalkTargetResolution>(&status)) return *failed;
  const DwsAnswer& auth = std::get<DwsAnswer>(status);
  if (!auth.success) return DingtalkTargetResolution::failed(classify_dws_error(auth.doc));
  // Both flags are needed: a login whose token is no longer valid counts as not authenticated.
  if (!holds_true(auth.doc, "authenticated") || !holds_true(auth.doc, "token_valid"))
    return DingtalkTargetResolution::failed(Status::NotAuthenticated);

  auto search = dws_json_run(
      {"aisearch", "person", "--keyword", *number, "--dimension", "jobNumber", "--format", "json"}, options);
  if (auto* failed = std::get_if<DingtalkTargetResolution>(&search)) return *failed;
  const DwsAnswer& found = std::get<DwsAnswer>(search);
  // The tool can exit with 0 and still report failure in the document. Only an explicit false
  // counts; a document without the member goes on to the result check.
  if (!found.success || json::bool_member(found.doc, "success") == false)
    return DingtalkTargetResolution::failed(classify_dws_error(found.doc));
  const nlohmann::json* result = json::array_member(found.doc, "result");
  if (!result) return DingtalkTargetResolution::failed(Status::ProviderUnavailable);

  // A set, because several entries may name the same person: userId "123" and "user:123" both
  // normalize to "user:123" and make one candidate, not an ambiguous pair.
  std::set<std::string> candidates;
  for (const nlohmann::json& person : *result) {
    const auto user_id = json::string_member(person, "userId");
    // An entry without a usable userId is skipped and does not fail the search; if none is usable,
    // the answer is NotFound.
    if (!user_id) continue;
    if (auto target = normalize_dingtalk_user_id(*user_id)) candidates.insert(std::move(*target));
  }
  if (candidates.empty()) return DingtalkTargetResolution::failed(Status::NotFound);
  // More than one distinct person is never narrowed down by guessing, since messages would then go
  // to someone the user did not choose.
  if (candidates.size() > 1) return DingtalkTargetResolution::failed(Status::Ambiguous);
  return DingtalkTargetResolution::resolved(*candidates.begin());
}

using ResolutionTask = std::function<Result<DingtalkTargetResolution>()>;

boost::asio::awaitable<DingtalkTargetResolution> resolve_on_pool(ResolutionTask task) {
  auto resolved = co_await async::spawn_blocking(std::move(task), async::program_pool());
  // The task reports its own failures as a resolution, so an error here comes from running it on
  // the pool.
  if (!resolved) co_return DingtalkTargetResolution::failed(Status::ProviderUnavailable);
  co_return std::move(*resolved);
}

}  // namespace

std::string_view to_string(DingtalkTargetKind kind) {
  return kind == DingtalkTargetKind::UserId ? "user_id" : "employee_number";
}

// Matches the exact lower-case names that to_string gives for the kinds; other text yields
// nullopt.
std::optional<DingtalkTargetKind> parse_dingtalk_target_kind(std::string_view text) {
  if (text == "user_id") return DingtalkTargetKind::UserId;
  if (text == "employee_number") return DingtalkTargetKind::EmployeeNumber;
  return std::nullopt;
}

std::expected<DingtalkTargetKind, json::JsonError> read_dingtalk_target_kind(const nlohmann::json& v) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "variant identifier"));
  const auto& name = v.get_ref<const std::string&>();
  if (auto kind = parse_dingtalk_target_kind(name)) return *kind;
  return std::unexpected(
      json::JsonError{fmt::format("unknown variant `{}`, expected `user_id` or `employee_number`", name)});
}

// The kind is fully checked before the value is looked at, so input with both wrong reports the
// kind's error. The value's content is not judged here, only that it is a string.
std::expected<ResolveDingtalkTargetInput, json::JsonError> read_resolve_dingtalk_target_input(
    const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct ResolveDingtalkTargetInput"));
  const nlohmann::json* kind = json::member(v, "kind");
  if (!kind) return std::unexpected(json::JsonError{"missing field `kind`"});
  auto read_kind = read_dingtalk_target_kind(*kind);
  if (!read_kind) return std::unexpected(read_kind.error());
  const nlohmann::json* value = json::member(v, "value");
  if (!value) return std::unexpected(json::JsonError{"missing field `value`"});
  if (!value->is_string()) return std::unexpected(json::invalid_type(*value, "a string"));
  return ResolveDingtalkTargetInput{*read_kind, value->get<std::string>()};
}

std::string_view to_string(DingtalkTargetStatus status) {
  switch (status) {
    case Status::Resolved: return "resolved";
    case Status::InvalidInput: return "invalid_input";
    case Status::ResolverUnavailable: return "resolver_unavailable";
    case Status::NotAuthenticated: return "not_authenticated";
    case Status::PermissionDenied: return "permission_denied";
    case Status::NotFound: return "not_found";
    case Status::Ambiguous: return "ambiguous";
    case Status::Timeout: return "timeout";
    case Status::ProviderUnavailable: return "provider_unavailable";
  }
  // Reached only for a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new status lacks a case.
  return "provider_unavailable";
}

std::ostream& operator<<(std::ostream& os, const DingtalkTargetResolution& r) {
  os << to_string(r.status);
  if (r.target) os << " " << *r.target;
  return os;
}

nlohmann::ordered_json to_json(const DingtalkTargetResolution& r) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["status"] = std::string(to_string(r.status));
  // The target is written only for a resolved status, so readers of a failure see the status
  // alone.
  if (r.status == Status::Resolved && r.target) out["target"] = *r.target;
  return out;
}

// The prefix is optional on input and always present on output: " user:ab.1 " and "ab.1" both give
// "user:ab.1". Just one prefix is removed, so "user:user:1" leaves "user:1", whose colon is
// refused.
std::optional<std::string> normalize_dingtalk_user_id(std::string_view text) {
  std::string_view rest = trim(text);
  if (rest.starts_with("user:")) rest.remove_prefix(5);
  // The length limit applies to the id without its prefix, so the returned string can be five
  // characters longer than the limit.
  if (rest.empty() || rest.size() > kDingtalkIdLimit || !std::ranges::all_of(rest, dingtalk_id_char))
    return std::nullopt;
  return "user:" + std::string(rest);
}

std::optional<std::string> acceptable_employee_number(std::string_view value) {
  const std::string_view number = trim(value);
  // The number becomes an argument of the tool, where a leading dash could be read as an option:
  // "12-3" passes, "-123" does not.
  if (number.empty() || number.size() > kDingtalkIdLimit || number.front() == '-' ||
      !std::ranges::all_of(number, employee_number_char))
    return std::nullopt;
  return std::string(number);
}

// Blocks until the tool ends or is stopped. A non-zero exit still yields a DwsOutput, with success
// false; a resolution is returned only when the run itself failed.
std::variant<DwsOutput, DingtalkTargetResolution> run_dws_with_timeout(const std::vector<std::string>& args,
                                                                      const DwsOptions& options) {
  platform::ProgramCall call;
  // The program comes first, then the arguments as separate entries, so a value needs no quoting.
  call.argv.push_back(options.program);
  call.argv.insert(call.argv.end(), args.begin(), args.end());
  call.time_limit = options.time_limit;
  // A longer answer is never read (parse_dws_json): the tool is stopped as soon as it goes past.
  call.output_limit = kDwsOutputLimit;
  auto ran = platform::run_program(call);
  if (ran) return DwsOutput{std::move(ran->out), std::move(ran->err), ran->status == 0};
  if (ran.error().kind == platform::RunFailure::Kind::time_limit)
    return DingtalkTargetResolution::failed(Status::Timeout);
  // A program that is not found is recognized by its error text, so this depends on the runner
  // wording ENOENT exactly as os_error_text does.
  if (ran.error().text == os_error_text(ENOENT)) return DingtalkTargetResolution::failed(Status::ResolverUnavailable);
  return DingtalkTargetResolution::failed(Status::ProviderUnavailable);
}

std::optional<nlohmann::json> parse_dws_json(const DwsOutput& output) {
  // The limit covers both streams together: two that fit separately can still be refused.
  if (output.out.size() + output.err.size() > kDwsOutputLimit) return std::nullopt;
  // Standard output wins when it holds a document; standard error is the fallback, for a tool that
  // prints its error JSON there.
  if (auto doc = dws_document(output.out)) return doc;
  return dws_document(output.err);
}

// Gathers the error fields from both known layouts, the nested "error" object and the flat
// "errorCode" and "errorMsg", into one lower-case text and searches it for keywords. For example,
// category "AUTH" with code 403 becomes "\"auth\" 403", which gives PermissionDenied.
DingtalkTargetStatus classify_dws_error(const nlohmann::json& error) {
  std::vector<const nlohmann::json*> fields;
  if (const nlohmann::json* inner = json::object_member(error, "error")) {
    for (const char* key : {"category", "code", "message"}) {
      if (const nlohmann::json* v = json::member(*inner, key)) fields.push_back(v);
    }
  }
  for (const char* key : {"errorCode", "errorMsg"}) {
    if (const nlohmann::json* v = json::member(error, key)) fields.push_back(v);
  }
  std::string text;
  for (const nlohmann::json* field : fields) {
    // Rendering as JSON lets numeric codes be searched like strings; a field that cannot be
    // rendered is left out.
    auto rendered = json::dump(*field);
    if (!rendered) continue;
    if (!text.empty()) text += ' ';
    text += *rendered;
  }
  text = ascii_lower(text);
  // The order of the two checks below matters: "token forbidden" holds a word from both lists and
  // counts as a permission problem, because that list is tried first.
  const auto has_any = [&text](std::initializer_list<std::string_view> words) {
    return std::ranges::any_of(words, [&text](std::string_view w) { return text.find(w) != std::string::npos; });
  };
  // 权限, 授权范围
  if (has_any({"permission", "forbidden", "403", "60011", "\u6743\u9650", "\u6388\u6743\u8303\u56f4"}))
    return Status::PermissionDenied;
  // 登录
  if (has_any({"authentication", "unauthenticated", "unauthorized", "token", "\u767b\u5f55"}))
    return Status::NotAuthenticated;
  return Status::ProviderUnavailable;
}

DingtalkTargetResolution resolve_dingtalk_target_blocking(DingtalkTargetKind kind, std::string_view value,
                                                          const DwsOptions& options) {
  // A user id is settled from its text alone: no tool is run, and nothing confirms that such a
  // user exists.
  if (kind == DingtalkTargetKind::UserId) {
    auto target = normalize_dingtalk_user_id(value);
    if (!target) return DingtalkTargetResolution::failed(Status::InvalidInput);
    return DingtalkTargetResolution::resolved(std::move(*target));
  }
  return resolve_employee_number(value, options);
}

boost::asio::awaitable<DingtalkTargetResolution> resolve_dingtalk_target(DingtalkTargetKind kind,
                                                                         std::string_view value,
                                                                         const DwsOptions& options) {
  // The task is built here, outside any coroutine, and handed over by name: g++ 12 destroys
  // some temporaries that live across a co_await twice (core/README.md).
  ResolutionTask task = [kind, value = std::string(value), options]() -> Result<DingtalkTargetResolution> {
    return resolve_dingtalk_target_blocking(kind, value, options);
  };
  // This function is no coroutine, so the task has already copied value and options when the
  // caller gets the awaitable; the caller's view may end before it is awaited.
  return resolve_on_pool(std::move(task));
}

boost::asio::awaitable<DingtalkTargetResolution> resolve_dingtalk_target(DingtalkTargetKind kind,
                                                                         std::string_view value) {
  // A local is enough although the lookup runs later, since the overload called below copies the
  // options into its task before returning.
  const DwsOptions options;
  return resolve_dingtalk_target(kind, value, options);
}

}  // namespace vel::cron
