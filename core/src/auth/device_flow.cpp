/*
 * Signs a user in by device code: one request obtains a code and a URL, and further requests poll
 * the account service until the code is completed, has expired or fails. start_device_flow makes
 * the first request, and its session is what complete_device_flow loops on. poll_device_flow makes
 * a single poll for callers that do their own waiting. Both end in save_issued, so success is
 * reported only once the token is stored. Each reply passes the transport, HTTP status, strict
 * parse and field checks in that order, and a malformed body becomes an auth error.
 */
#include "vel/auth/device_flow.hpp"

#include <fmt/format.h>

#include "record_reader.hpp"
#include "token_jobs.hpp"
#include "vel/async/timeout.hpp"
#include "vel/client/build_settings.hpp"
#include "vel/client/log.hpp"

namespace vel::auth {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using nlohmann::ordered_json;
using detail::Read;
using detail::RecordReader;

constexpr std::string_view kLogTarget = "vel_core::auth::device_flow";

// A field that may come under either of two names; both at once is a repeated key.
const Json* aliased(const RecordReader& r, std::string_view name, std::string_view alias, vel::json::JsonError* error) {
  const Json* first = r.find(name);
  const Json* second = r.find(alias);
  // The strict parser sees two different keys here, so this clash has to be caught by hand. With
  // both `expires_in_seconds` and `expires_in` present, the message names the first.
  if (first && second) {
    *error = vel::json::JsonError{fmt::format("duplicate field `{}`", name)};
    return nullptr;
  }
  if (!first && !second) {
    *error = r.missing(name);
    return nullptr;
  }
  return first ? first : second;
}

// The source text only adds a position to missing-field messages; an empty one leaves the position
// out.
Read<DeviceFlowSession> read_session(const Json& v, std::string_view source) {
  if (!v.is_object()) return std::unexpected(vel::json::invalid_type(v, "struct DeviceFlowSession"));
  RecordReader r(v, source);
  DeviceFlowSession s;
  auto code = r.text("device_code");
  if (!code) return std::unexpected(code.error());
  s.device_code = std::move(*code);

  vel::json::JsonError error;
  const Json* url = aliased(r, "verification_url", "login_url", &error);
  if (!url) return std::unexpected(error);
  if (!url->is_string()) return std::unexpected(vel::json::invalid_type(*url, "a string"));
  s.verification_url = url->get<std::string>();

  const Json* expires = aliased(r, "expires_in_seconds", "expires_in", &error);
  if (!expires) return std::unexpected(error);
  // A negative, fractional or quoted number is refused here, so the lifetime can be zero but not
  // below.
  auto secs = detail::read_u64(*expires);
  if (!secs) return std::unexpected(secs.error());
  s.expires_in_seconds = *secs;
  return s;
}

// Expects the token members beside `status` in the same object, with the user's details nested
// under `user`.
Read<IssuedTokens> read_completed(const RecordReader& r) {
  IssuedTokens t;
  auto tokens = read_token_fields(r);
  if (!tokens) return std::unexpected(tokens.error());
  const Json* user = r.find("user");
  if (!user) return std::unexpected(r.missing("user"));
  if (!user->is_object()) return std::unexpected(vel::json::invalid_type(*user, "struct PollUser"));
  // The nested reader gets no source text, since positions are worked out from the end of the
  // whole text and not of this inner object.
  RecordReader u(*user, {});
  // The type is left unchecked because user_id_text turns any JSON value into text.
  const Json* user_id = u.find("user_id");
  if (!user_id) return std::unexpected(u.missing("user_id"));
  std::string nickname;
  // A missing nickname gives an empty display name, but an explicit null is refused as not being a
  // string.
  if (const Json* nick = u.find("nickname")) {
    if (!nick->is_string()) return std::unexpected(vel::json::invalid_type(*nick, "a string"));
    nickname = nick->get<std::string>();
  }
  t.access_token = std::move(tokens->access_token);
  t.refresh_token = std::move(tokens->refresh_token);
  t.expires_in_seconds = tokens->expires_in;
  t.user_id = user_id_text(*user_id);
  t.user_display_name = std::move(nickname);
  return t;
}

// Adds the lifetime to the start and saturates instead of overflowing: 900 gives start + 900 s,
// while the largest 64-bit value gives time_point::max().
std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::time_point start,
                                                     std::uint64_t seconds) {
  using Clock = std::chrono::steady_clock;
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - start).count();
  // The sign test comes first because a negative room cast to unsigned would look enormous and let
  // the addition below overflow.
  if (room <= 0 || seconds >= static_cast<std::uint64_t>(room)) return Clock::time_point::max();
  // The narrowing cast is lossless: seconds is below room, which is itself a signed 64-bit count.
  return start + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

// Stores the token on the blocking pool and then returns it. A failed save fails the sign-in, even
// though the service has already issued the tokens.
asio::awaitable<Result<AuthToken>> save_issued(IssuedTokens issued, std::int64_t now) {
  AuthToken token = auth_token_from_issued(issued, now);
  auto saved = co_await detail::save_token_off_thread(token);
  if (!saved) co_return fail(std::move(saved.error()));
  co_return token;
}

}  // namespace

std::expected<DeviceFlowSession, vel::json::JsonError> DeviceFlowSession::from_json(const Json& v) {
  return read_session(v, {});
}

ordered_json DeviceFlowSession::to_json() const {
  // Members keep this insertion order. The names written are the primary ones, so a session read
  // from `login_url` comes out with `verification_url`.
  ordered_json out = ordered_json::object();
  out["device_code"] = device_code;
  out["verification_url"] = verification_url;
  out["expires_in_seconds"] = expires_in_seconds;
  return out;
}

std::string_view poll_status_name(PollStatus s) {
  switch (s) {
    case PollStatus::pending: return "pending";
    case PollStatus::expired: return "expired";
    case PollStatus::completed: return "completed";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "?";
}

std::ostream& operator<<(std::ostream& os, PollStatus s) { return os << poll_status_name(s); }

ordered_json PollOutcome::to_json() const {
  ordered_json out = ordered_json::object();
  out["status"] = std::string(poll_status_name(status));
  if (status == PollStatus::completed && tokens) out["tokens"] = tokens->to_json();
  return out;
}

ordered_json device_register_body(std::string_view locale) {
  ordered_json body = ordered_json::object();
  body["client_id"] = build::device_flow_client_id;
  body["app_version"] = build::app_version;
  body["language"] = std::string(locale);
  return body;
}

std::expected<PollOutcome, vel::json::JsonError> read_poll_reply(const Json& v) {
  if (!v.is_object()) return std::unexpected(vel::json::invalid_type(v, "internally tagged enum PollWire"));
  RecordReader r(v, {});
  // The status is judged before any other member, so a pending or expired reply needs nothing else
  // in it.
  const Json* status = r.find("status");
  if (!status) return std::unexpected(r.missing("status"));
  if (!status->is_string()) return std::unexpected(vel::json::invalid_type(*status, "a string"));
  const auto& word = status->get_ref<const std::string&>();
  if (word == "pending") return PollOutcome{PollStatus::pending, std::nullopt};
  if (word == "expired") return PollOutcome{PollStatus::expired, std::nullopt};
  // Matching is exact: `Completed` is an error here and is not treated as still pending.
  if (word != "completed")
    return std::unexpected(vel::json::JsonError{
        fmt::format("unknown variant `{}`, expected one of `pending`, `expired`, `completed`", word)});
  auto tokens = read_completed(r);
  if (!tokens) return std::unexpected(tokens.error());
  return PollOutcome{PollStatus::completed, std::move(*tokens)};
}

std::string user_id_text(const Json& v) {
  // Dumping handles text and numbers alike: 42 gives 42, and the string u1 gives "u1", whose
  // quotes are then stripped. For an empty string the first loop removes both quotes and the
  // second finds nothing left.
  std::string text = v.dump();
  std::string_view s(text);
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  // The view points into the local string, so the result has to be a copy.
  return std::string(s);
}

asio::awaitable<Result<DeviceFlowSession>> start_device_flow(AccountService svc, std::string locale) {
  auto reply = co_await account_post_json(std::move(svc), std::string(kDeviceRegisterPath),
                                          device_register_body(locale));
  if (!reply) co_return fail(std::move(reply.error()));
  if (!is_success(reply->status)) co_return fail(server_error_to_core(status16(*reply), reply->body));
  auto parsed = vel::json::parse_strict(reply->body);
  if (!parsed) co_return fail(CoreError::auth("bad device-register body: " + parsed.error().message));
  // Passing the body lets a missing field be reported with its line and column.
  auto session = read_session(*parsed, reply->body);
  if (!session) co_return fail(CoreError::auth("bad device-register body: " + session.error().message));
  co_return std::move(*session);
}

// Makes one request and stores nothing; a completed outcome hands its tokens to the caller, which
// must save them.
asio::awaitable<Result<PollOutcome>> poll_device_code(AccountService svc, std::string device_code) {
  std::vector<std::pair<std::string, std::string>> query;
  query.emplace_back("device_code", std::move(device_code));
  auto reply = co_await account_get(std::move(svc), std::string(kDevicePollPath), std::move(query), std::nullopt);
  if (!reply) co_return fail(std::move(reply.error()));
  if (!is_success(reply->status)) co_return fail(server_error_to_core(status16(*reply), reply->body));
  auto parsed = vel::json::parse_strict(reply->body);
  if (!parsed) co_return fail(CoreError::auth("bad device-poll body: " + parsed.error().message));
  auto outcome = read_poll_reply(*parsed);
  if (!outcome) co_return fail(CoreError::auth("bad device-poll body: " + outcome.error().message));
  co_return std::move(*outcome);
}

asio::awaitable<Result<PollOutcome>> poll_device_flow(AccountService svc, std::string device_code, UnixClock now) {
  auto outcome = co_await poll_device_code(std::move(svc), std::move(device_code));
  if (!outcome) co_return fail(std::move(outcome.error()));
  if (outcome->status == PollStatus::completed) {
    // Dereferencing is valid because read_poll_reply fills in the tokens for each completed
    // outcome. They are copied into the save, so the outcome returned below still carries them.
    // The clock is read after the reply arrives, so the expiry counts from then.
    auto saved = co_await save_issued(*outcome->tokens, now());
    if (!saved) co_return fail(std::move(saved.error()));
  }
  co_return std::move(*outcome);
}

// Not a coroutine: g++ 12 miscompiles an aggregate temporary (the default wait) passed to a
// coroutine inside a co_await expression, so callers get this overload instead of a default.
asio::awaitable<Result<AuthToken>> complete_device_flow(AccountService svc, DeviceFlowSession session) {
  return complete_device_flow(std::move(svc), std::move(session), DeviceFlowWait{});
}

asio::awaitable<Result<AuthToken>> complete_device_flow(AccountService svc, DeviceFlowSession session,
                                                        DeviceFlowWait wait) {
  auto log = log::get(kLogTarget);
  // The deadline uses the steady clock, which wall-clock changes do not move; wait.now() serves
  // only to date the token.
  const auto deadline = deadline_after(wait.clock(), session.expires_in_seconds);
  for (;;) {
    // The service and code are copied on each pass because the next poll needs them again. Polling
    // comes before any deadline check, so even a lifetime of 0 gets one request.
    auto outcome = co_await poll_device_code(svc, session.device_code);
    if (outcome) {
      switch (outcome->status) {
        case PollStatus::completed:
          co_return co_await save_issued(*outcome->tokens, wait.now());
        case PollStatus::expired:
          co_return fail(CoreError::auth("device_code expired"));
        case PollStatus::pending:
          // Guards against a service that keeps answering pending. Ignoring request time, a 10 s
          // lifetime with a 4 s interval polls at 0, 4, 8 and 12 s and gives up at 12.
          if (wait.clock() >= deadline) co_return fail(CoreError::auth("device_code expired (client clock)"));
          break;
      }
    } else if (outcome.error().is<CoreError::BackendUnreachable>()) {
      // An unreachable service is retried only until the deadline, after which its own error is
      // returned instead of an expiry message.
      if (wait.clock() >= deadline) co_return fail(std::move(outcome.error()));
      log->debug("device-flow poll transient error; retrying msg={}", outcome.error().display());
    } else {
      // Other failures, such as a refused request or an unreadable body, end the flow at once.
      co_return fail(std::move(outcome.error()));
    }
    co_await async::sleep_for(wait.poll_interval);
  }
}

}  // namespace vel::auth
