/*
 * Puts errors into words in two forms: display() as a plain message, debug() as a structured form
 * with quoted fields, which operator<< prints too. Both visit the same variant, so a new
 * alternative needs a branch in each before this compiles. A Gateway error keeps the JSON it was
 * sent, and its accessors read fields from that on demand.
 */
#include "vel/client/error.hpp"
#include "vel/client/json.hpp"
#include "vel/client/overloaded.hpp"

#include <fmt/format.h>

namespace vel {
namespace {

// Text in the debug form: quoted, with quotes and backslashes escaped.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    // A newline becomes the two characters `\n`, keeping the result on one line; `continue` skips
    // the raw append below. Other control characters pass through unchanged.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
  return out;
}

constexpr std::string_view kConnectRejected = "connect rejected: ";
// What a failed blocking task shows after "internal error: ".
constexpr std::string_view kBlockingTaskFailed = "spawn_blocking joined with error: ";

}  // namespace

// The result is a view, not a copy, so use it while this error is alive.
std::string_view CoreError::Gateway::code() const { return json::string_member(error, "code").value_or(""); }

std::string_view CoreError::Gateway::message() const { return json::string_member(error, "message").value_or(""); }

const nlohmann::json* CoreError::Gateway::details() const { return json::object_member(error, "details"); }

std::string_view CoreError::Gateway::detail_code() const { return detail("code"); }

// Looks one level down, inside `details`. A missing object and a missing field both give "", so
// callers cannot tell them apart.
std::string_view CoreError::Gateway::detail(std::string_view key) const {
  const nlohmann::json* d = details();
  return d ? json::string_member(*d, key).value_or("") : "";
}

// nullopt means the gateway did not say, which is different from false.
std::optional<bool> CoreError::Gateway::retryable() const { return json::bool_member(error, "retryable"); }

std::optional<std::int64_t> CoreError::Gateway::retry_after_ms() const {
  return json::int_member(error, "retryAfterMs");
}

std::string CoreError::Gateway::text() const {
  // With the default handler, dump throws on a string that is not valid UTF-8. `replace` puts
  // U+FFFD in its place, so describing an error does not raise another one. The indent of -1 keeps
  // the JSON on one line.
  std::string sent = error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (stage == Stage::Request) return sent;
  // A connect error with the note "n" reads `connect rejected: n: {...}`; without a note the JSON
  // follows the prefix directly.
  if (note.empty()) return std::string(kConnectRejected) + sent;
  return fmt::format("{}{}: {}", kConnectRejected, note, sent);
}

std::string CoreError::display() const {
  // std::visit needs one return type from all branches, so those returning a bare literal declare
  // std::string.
  return std::visit(
      overloaded{
          [](const NotAuthenticated&) -> std::string { return "not authenticated"; },
          [](const BackendUnreachable& e) { return fmt::format("backend unreachable: {}", e.text); },
          [](const Backend& e) { return fmt::format("backend error ({}): {}", e.status, e.message); },
          [](const Auth& e) { return fmt::format("auth error: {}", e.text); },
          [](const Storage& e) { return fmt::format("storage error: {}", e.error.message); },
          [](const Keychain& e) { return fmt::format("keychain error: {}", e.text); },
          [](const Cancelled&) -> std::string { return "cancelled"; },
          [](const Tool& e) { return fmt::format("tool execution failed: {}", e.text); },
          [](const NodeMissing&) -> std::string {
            return "Node.js was not found. Install Node 24 or 22 (with your distribution's package manager, or "
                   "the Linux download from nodejs.org), reopen your terminal, then retry setup.";
          },
          [](const AdminScopeRequired&) -> std::string {
            return "operator.admin required \u2014 this device isn't approved for admin actions. Approve it on "
                   "your gateway (grant the device operator.admin), then retry.";
          },
          [](const Internal& e) { return fmt::format("internal error: {}", e.text); },
          [](const Gateway& e) {
            // A rejected connect reads like an Auth error, a failed request like a Backend error,
            // with 0 in the place of the status.
            return e.stage == Gateway::Stage::Connect ? fmt::format("auth error: {}", e.text())
                                                      : fmt::format("backend error (0): {}", e.text());
          },
          [](const BlockingTaskFailed& e) { return fmt::format("internal error: {}{}", kBlockingTaskFailed, e.text); },
      },
      v_);
}

std::string CoreError::debug() const {
  return std::visit(
      overloaded{
          [](const NotAuthenticated&) -> std::string { return "NotAuthenticated"; },
          [](const BackendUnreachable& e) { return "BackendUnreachable(" + quoted(e.text) + ")"; },
          [](const Backend& e) {
            // Doubled braces are fmt's escape for literal ones: status 500 with message `x` gives
            // `Backend { status: 500, message: "x" }`.
            return fmt::format("Backend {{ status: {}, message: {} }}", e.status, quoted(e.message));
          },
          [](const Auth& e) { return "Auth(" + quoted(e.text) + ")"; },
          [](const Storage& e) {
            return fmt::format("Storage(SqliteFailure {{ code: {}, extended_code: {}, message: {} }})", e.error.code,
                               e.error.extended_code, quoted(e.error.message));
          },
          [](const Keychain& e) { return "Keychain(" + quoted(e.text) + ")"; },
          [](const Cancelled&) -> std::string { return "Cancelled"; },
          [](const Tool& e) { return "Tool(" + quoted(e.text) + ")"; },
          [](const NodeMissing&) -> std::string { return "NodeMissing"; },
          [](const AdminScopeRequired&) -> std::string { return "AdminScopeRequired"; },
          [](const Internal& e) { return "Internal(" + quoted(e.text) + ")"; },
          // As the auth or backend error it shows as.
          [](const Gateway& e) {
            // Splits on the same stage as display(); change the two together, or one error would
            // show as two different kinds.
            return e.stage == Gateway::Stage::Connect
                       ? "Auth(" + quoted(e.text()) + ")"
                       : fmt::format("Backend {{ status: 0, message: {} }}", quoted(e.text()));
          },
          // As the internal error it shows as.
          [](const BlockingTaskFailed& e) {
            // The prefix is joined on before quoting, so that the whole text sits inside one pair
            // of quotes.
            return "Internal(" + quoted(std::string(kBlockingTaskFailed) + e.text) + ")";
          },
      },
      v_);
}

std::ostream& operator<<(std::ostream& os, const CoreError& e) { return os << e.debug(); }

std::string exception_text(std::exception_ptr ep) {
  try {
    // Rethrowing is how the exception behind the pointer is reached. `ep` must not be null, as
    // std::rethrow_exception requires.
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace vel
