// The sign-in and account commands: the device flow, the token refresh, the stored sign-in
// token (whether there is one, the token itself, sign-out) and the account data the page shows.
// Each builds the account service's address and client from the core and calls one operation.

#include <array>
#include <span>

#include "families.hpp"
#include "vel/auth/account_data.hpp"
#include "vel/auth/auth_token.hpp"
#include "vel/auth/device_flow.hpp"
#include "vel/auth/token_refresh.hpp"
#include "vel/commands/args.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using nlohmann::ordered_json;

// Callers keep the result in a named variable before passing it to a coroutine: g++ 12
// miscompiles an aggregate temporary passed to a coroutine inside a co_await expression.
auth::AccountService account_service(const CoreClient& client) {
  return auth::AccountService{client->http_client, client->config.auth_base_url};
}

template <class T>
CommandResult failed_with(Result<T>& r) {
  return std::unexpected(CommandError(std::move(r.error())));
}

asio::awaitable<CommandResult> start_device_flow(CommandContext ctx, Json /*args*/) {
  auto svc = account_service(ctx.client);
  auto session = co_await auth::start_device_flow(svc, ctx.client->config.locale);
  if (!session) co_return failed_with(session);
  co_return session->to_json();
}

asio::awaitable<CommandResult> poll_device_flow(CommandContext ctx, Json payload) {
  auto args = ctx.args(payload);
  auto code = args.text("deviceCode");
  if (!code) co_return std::unexpected(code.error());
  auto svc = account_service(ctx.client);
  auto outcome = co_await auth::poll_device_flow(svc, std::move(*code));
  if (!outcome) co_return failed_with(outcome);
  co_return outcome->to_json();
}

asio::awaitable<CommandResult> complete_device_flow(CommandContext ctx, Json payload) {
  auto args = ctx.args(payload);
  auto session = args.record("session", &auth::DeviceFlowSession::from_json);
  if (!session) co_return std::unexpected(session.error());
  auto svc = account_service(ctx.client);
  auto token = co_await auth::complete_device_flow(svc, std::move(*session));
  if (!token) co_return failed_with(token);
  co_return token->to_json();
}

asio::awaitable<CommandResult> refresh_access_token(CommandContext ctx, Json payload) {
  auto args = ctx.args(payload);
  auto refresh_token = args.text("refreshToken");
  if (!refresh_token) co_return std::unexpected(refresh_token.error());
  auto svc = account_service(ctx.client);
  auto token = co_await auth::refresh_access_token(svc, ctx.client->auth_lock, std::move(*refresh_token));
  if (!token) co_return failed_with(token);
  co_return token->to_json();
}

asio::awaitable<CommandResult> refresh_session_if_needed(CommandContext ctx, Json /*args*/) {
  auto svc = account_service(ctx.client);
  auto token = co_await auth::valid_access_token(svc, ctx.client->auth_lock);
  if (!token) co_return failed_with(token);
  co_return auth::auth_token_response(*token);
}

asio::awaitable<CommandResult> account_json(CommandContext ctx, std::string_view path) {
  auto svc = account_service(ctx.client);
  auto value = co_await auth::fetch_account_json(svc, std::string(path));
  if (!value) co_return failed_with(value);
  co_return ordered_json(std::move(*value));
}

asio::awaitable<CommandResult> account_profile(CommandContext ctx, Json /*args*/) {
  return account_json(std::move(ctx), auth::kProfilePath);
}

asio::awaitable<CommandResult> account_keys_billing(CommandContext ctx, Json /*args*/) {
  return account_json(std::move(ctx), auth::kKeysBillingPath);
}

// The synchronous three: one credential-store call each on the calling thread, which in the
// shell is a worker (the store may wait on the user to unlock it).

asio::awaitable<CommandResult> is_authenticated(CommandContext, Json /*args*/) {
  auto token = auth::load_auth_token();
  co_return ordered_json(token && token->has_value());  // a failed read counts as signed out
}

asio::awaitable<CommandResult> logout(CommandContext, Json /*args*/) {
  auto deleted = auth::delete_auth_token();
  if (!deleted) co_return failed_with(deleted);
  co_return ordered_json(nullptr);
}

asio::awaitable<CommandResult> current_auth_token(CommandContext, Json /*args*/) {
  auto token = auth::load_auth_token();
  if (!token) co_return failed_with(token);
  co_return auth::auth_token_response(*token);
}

constexpr std::array kAuthCommands{
    Command{"account_profile", &account_profile},
    Command{"account_keys_billing", &account_keys_billing},
    Command{"start_device_flow", &start_device_flow},
    Command{"poll_device_flow", &poll_device_flow},
    Command{"complete_device_flow", &complete_device_flow},
    Command{"refresh_access_token", &refresh_access_token},
    Command{"refresh_session_if_needed", &refresh_session_if_needed},
    Command{.name = "is_authenticated", .run = &is_authenticated, .may_block = true},
    Command{.name = "logout", .run = &logout, .may_block = true},
    Command{.name = "current_auth_token", .run = &current_auth_token, .may_block = true},
};

}  // namespace

std::span<const Command> auth_commands() { return kAuthCommands; }

}  // namespace vel::commands
