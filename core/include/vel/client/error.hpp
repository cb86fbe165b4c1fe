#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

namespace vel {

// A database failure as SQLite reported it. `message` is what users and logs see.
struct DbError {
  int code = 0;           // primary result code (SQLITE_*), 0 when not from SQLite itself
  int extended_code = 0;  // extended result code
  std::string message;

  bool operator==(const DbError&) const = default;
};

// The error of every core operation. The alternatives are in a fixed order and each has
// a fixed display text; the display text is what a failed command hands to the page.
class CoreError {
 public:
  struct NotAuthenticated { bool operator==(const NotAuthenticated&) const = default; };
  struct BackendUnreachable { std::string text; bool operator==(const BackendUnreachable&) const = default; };
  struct Backend {
    std::uint16_t status = 0;
    std::string message;
    bool operator==(const Backend&) const = default;
  };
  struct Auth { std::string text; bool operator==(const Auth&) const = default; };
  struct Storage { DbError error; bool operator==(const Storage&) const = default; };
  struct Keychain { std::string text; bool operator==(const Keychain&) const = default; };
  struct Cancelled { bool operator==(const Cancelled&) const = default; };
  struct Tool { std::string text; bool operator==(const Tool&) const = default; };
  struct NodeMissing { bool operator==(const NodeMissing&) const = default; };
  struct AdminScopeRequired { bool operator==(const AdminScopeRequired&) const = default; };
  struct Internal { std::string text; bool operator==(const Internal&) const = default; };
  // A refusal from the gateway: the `error` object of a `res` frame whose `ok` is false, kept
  // as sent ({"code", "message", "details": {"code", …}, "retryable", "retryAfterMs"}). Tell
  // refusals apart by code() and detail_code(), never by the display text. The stage fixes
  // that text: a refusal of the connect handshake shows as the auth error
  // "connect rejected: {error}" (with `note` and ": " before the object when there is a note),
  // a refusal of a request as the backend error "(0): {error}".
  struct Gateway {
    enum class Stage : std::uint8_t { Connect, Request };
    Stage stage = Stage::Request;
    nlohmann::json error;
    std::string note;

    // Members of `error`; a member that is missing or of another type reads as "" or none.
    std::string_view code() const;
    std::string_view message() const;
    const nlohmann::json* details() const;  // when an object
    std::string_view detail_code() const;   // details.code
    std::string_view detail(std::string_view key) const;  // another text member of details
    std::optional<bool> retryable() const;
    std::optional<std::int64_t> retry_after_ms() const;
    // The code or the detail code is `c` (a refusal may carry its specific code in either).
    bool names(std::string_view c) const { return code() == c || detail_code() == c; }
    // The display text without its kind: "connect rejected: …" or the object alone.
    std::string text() const;

    bool operator==(const Gateway&) const = default;
  };
  // A task on a blocking pool that threw instead of returning its result (async/blocking.hpp):
  // `text` describes what was thrown. Shows as an internal error.
  struct BlockingTaskFailed { std::string text; bool operator==(const BlockingTaskFailed&) const = default; };

  using Variant = std::variant<NotAuthenticated, BackendUnreachable, Backend, Auth, Storage, Keychain,
                               Cancelled, Tool, NodeMissing, AdminScopeRequired, Internal, Gateway,
                               BlockingTaskFailed>;

  // Any alternative converts to a CoreError.
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, CoreError> && std::is_constructible_v<Variant, T>)
  CoreError(T&& v) : v_(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)

  static CoreError not_authenticated() { return NotAuthenticated{}; }
  static CoreError backend_unreachable(std::string text) { return BackendUnreachable{std::move(text)}; }
  static CoreError backend(std::uint16_t status, std::string message) { return Backend{status, std::move(message)}; }
  static CoreError auth(std::string text) { return Auth{std::move(text)}; }
  static CoreError storage(DbError e) { return Storage{std::move(e)}; }
  // A storage failure that did not come from SQLite itself (such as the downgrade refusal).
  static CoreError storage(std::string message) { return Storage{DbError{0, 0, std::move(message)}}; }
  static CoreError keychain(std::string text) { return Keychain{std::move(text)}; }
  static CoreError cancelled() { return Cancelled{}; }
  static CoreError tool(std::string text) { return Tool{std::move(text)}; }
  static CoreError node_missing() { return NodeMissing{}; }
  static CoreError admin_scope_required() { return AdminScopeRequired{}; }
  static CoreError internal(std::string text) { return Internal{std::move(text)}; }
  static CoreError blocking_task_failed(std::string text) { return BlockingTaskFailed{std::move(text)}; }
  // The gateway's refusal (`error`, not null) of the connect handshake, and of a request.
  static CoreError connect_rejected(nlohmann::json error) {
    return Gateway{Gateway::Stage::Connect, std::move(error), {}};
  }
  static CoreError request_refused(nlohmann::json error) {
    return Gateway{Gateway::Stage::Request, std::move(error), {}};
  }

  const Variant& variant() const { return v_; }
  template <class T> bool is() const { return std::holds_alternative<T>(v_); }
  template <class T> const T* get() const { return std::get_if<T>(&v_); }
  // The gateway's refusal of the connect handshake, if this is one.
  const Gateway* connect_refusal() const {
    const auto* g = get<Gateway>();
    return g && g->stage == Gateway::Stage::Connect ? g : nullptr;
  }
  const Gateway* request_refusal() const {
    const auto* g = get<Gateway>();
    return g && g->stage == Gateway::Stage::Request ? g : nullptr;
  }

  // "storage error: …", "internal error: …" and so on.
  std::string display() const;
  // Variant name and payload, as shown by the fatal start-up message.
  std::string debug() const;

  bool operator==(const CoreError&) const = default;

 private:
  Variant v_;
};

std::ostream& operator<<(std::ostream& os, const CoreError& e);

// The message of a caught exception: what() of a std::exception, else "unknown exception".
std::string exception_text(std::exception_ptr ep);

template <class T>
using Result = std::expected<T, CoreError>;
using VoidResult = std::expected<void, CoreError>;

inline std::unexpected<CoreError> fail(CoreError e) { return std::unexpected<CoreError>(std::move(e)); }

}  // namespace vel
