/*
 * Reads account data from the service on behalf of the signed-in user. The raw JSON fetch sends
 * the stored access token as it is, while the profile fetch asks valid_access_token for one,
 * passing the caller's lock and clock. Both end before their own request when there is no token.
 */
#include "vel/auth/account_data.hpp"

#include "token_jobs.hpp"
#include "vel/auth/token_refresh.hpp"
#include "vel/client/json.hpp"

namespace vel::auth {
namespace {

namespace asio = boost::asio;

}  // namespace

asio::awaitable<Result<nlohmann::json>> fetch_account_json(AccountService svc, std::string path) {
  auto stored = co_await detail::load_token_off_thread();
  if (!stored) co_return fail(std::move(stored.error()));
  // The outer result carries a load failure; an empty inner optional means that nothing is stored.
  if (!*stored) co_return fail(CoreError::not_authenticated());

  auto reply = co_await account_get(std::move(svc), std::move(path), {}, (*stored)->access_token);
  if (!reply) co_return fail(std::move(reply.error()));
  if (!is_success(reply->status)) co_return fail(CoreError::backend(status16(*reply), error_body_excerpt(reply->body)));
  // The reader's own detail stays out of the text: it may quote bytes of a body that holds keys.
  auto value = json::parse_strict(reply->body);
  if (!value) co_return fail(CoreError::backend_unreachable("error decoding response body"));
  co_return std::move(*value);
}

asio::awaitable<Result<Profile>> fetch_profile(AccountService svc, async::AsyncMutex& lock, UnixClock now) {
  auto token = co_await valid_access_token(svc, lock, std::move(now));
  if (!token) co_return fail(std::move(token.error()));
  if (!*token) co_return fail(CoreError::not_authenticated());

  auto reply = co_await account_get(std::move(svc), std::string(kProfilePath), {}, (*token)->access_token);
  if (!reply) co_return fail(std::move(reply.error()));
  // Reported like a missing token, so callers handle both as not signed in; other failing statuses
  // keep their number.
  if (reply->status == 401) co_return fail(CoreError::not_authenticated());
  if (!is_success(reply->status))
    co_return fail(CoreError::backend(status16(*reply), "/api/user/profile: " + error_body_excerpt(reply->body)));
  co_return parse_profile_body(reply->body);
}

}  // namespace vel::auth
