#include "vel/auth/token_refresh.hpp"

#include <limits>

#include "record_reader.hpp"
#include "token_jobs.hpp"

namespace vel::auth {
namespace {

namespace asio = boost::asio;

// The display name of the token stored now; any failure to read it counts as none.
std::string stored_display_name() {
  auto stored = load_auth_token();
  if (!stored || !*stored) return {};
  return (*stored)->user_display_name;
}

// Deletes the stored token and answers none (the user is signed out), or the delete's failure.
asio::awaitable<Result<std::optional<AuthToken>>> sign_out() {
  auto deleted = co_await detail::delete_token_off_thread();
  if (!deleted) co_return fail(std::move(deleted.error()));
  co_return std::optional<AuthToken>();
}

// Takes over the stored display name and saves, in one job on the blocking pool. Not a
// coroutine (see token_jobs.hpp).
asio::awaitable<Result<AuthToken>> save_refreshed(AuthToken token) {
  return detail::blocking_call([token = std::move(token)]() mutable -> Result<AuthToken> {
    token.user_display_name = stored_display_name();
    auto done = save_auth_token(token);
    if (!done) return fail(std::move(done.error()));
    return token;
  });
}

}  // namespace

std::expected<RefreshResponse, json::JsonError> read_refresh_reply(std::string_view body) {
  auto v = detail::parse_object(body, "struct RefreshResponse");
  if (!v) return std::unexpected(v.error());
  auto tokens = detail::read_token_fields(detail::RecordReader(*v, body));
  if (!tokens) return std::unexpected(tokens.error());
  return RefreshResponse{std::move(tokens->access_token), std::move(tokens->refresh_token), tokens->expires_in};
}

bool refresh_due(const AuthToken& token, std::int64_t now) {
  if (!token.expires_at) return false;
  // now + margin without overflow: a clock that far ahead makes every expiry due.
  if (now > std::numeric_limits<std::int64_t>::max() - kRefreshMarginSeconds) return true;
  return *token.expires_at <= now + kRefreshMarginSeconds;
}

asio::awaitable<Result<AuthToken>> refresh_tokens(AccountService svc, std::string refresh_token, UnixClock now) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["refresh_token"] = std::move(refresh_token);
  auto reply = co_await account_post_json(std::move(svc), std::string(kRefreshPath), std::move(body));
  if (!reply) co_return fail(std::move(reply.error()));
  if (!is_success(reply->status)) co_return fail(server_error_to_core(status16(*reply), reply->body));
  auto fresh = read_refresh_reply(reply->body);
  if (!fresh) co_return fail(CoreError::auth("bad refresh body: " + fresh.error().message));

  IssuedTokens issued{std::move(fresh->access_token), std::move(fresh->refresh_token), fresh->expires_in, {}, {}};
  AuthToken token = auth_token_from_issued(issued, now());
  co_return co_await save_refreshed(std::move(token));
}

asio::awaitable<Result<std::optional<AuthToken>>> valid_access_token(AccountService svc, async::AsyncMutex& lock,
                                                                     UnixClock now) {
  auto guard = co_await lock.lock();
  auto stored = co_await detail::load_token_off_thread();
  if (!stored) co_return fail(std::move(stored.error()));
  if (!*stored) co_return std::optional<AuthToken>();
  AuthToken token = std::move(**stored);
  if (!refresh_due(token, now())) co_return token;
  if (!token.refresh_token) co_return co_await sign_out();

  auto fresh = co_await refresh_tokens(std::move(svc), *token.refresh_token, now);
  if (fresh) co_return std::optional<AuthToken>(std::move(*fresh));
  if (fresh.error().is<CoreError::NotAuthenticated>()) co_return co_await sign_out();
  co_return token;  // the service could not help this time; the caller gets what we have
}

asio::awaitable<Result<AuthToken>> refresh_access_token(AccountService svc, async::AsyncMutex& lock,
                                                        std::string refresh_token, UnixClock now) {
  auto guard = co_await lock.lock();
  co_return co_await refresh_tokens(std::move(svc), std::move(refresh_token), now);
}

}  // namespace vel::auth
