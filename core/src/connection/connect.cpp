#include "vel/connection/connect.hpp"

#include <unistd.h>

#include <chrono>
#include <thread>

#include <boost/asio/ip/address_v4.hpp>
#include <fmt/format.h>

#include "vel/async/blocking.hpp"
#include "vel/async/timeout.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/connection/manager.hpp"
#include "vel/gateway/config/gateway_auth.hpp"
#include "vel/gateway/process/lifecycle.hpp"
#include "vel/gateway/process/local_port.hpp"
#include "vel/gateway/process/port_holder.hpp"
#include "vel/platform/process_table.hpp"
#include "vel/protocol/device_identity.hpp"
#include "vel/protocol/refusal_codes.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// The delay a refusal asks us to wait before trying again, when the gateway is only starting.
std::optional<std::chrono::milliseconds> retry_after(const CoreError& e) {
  const auto* refused = e.connect_refusal();
  if (!refused || refused->code() != protocol::refusal::kUnavailable || refused->retryable() != true)
    return std::nullopt;
  // A missing or unreadable delay is the gateway's usual one.
  const std::int64_t ms = refused->retry_after_ms().value_or(500);
  return std::chrono::milliseconds(std::clamp<std::int64_t>(ms, 50, 5000));
}

BeforeDialSeam& before_dial_seam() {
  static BeforeDialSeam seam;
  return seam;
}

}  // namespace

void set_before_dial_seam(BeforeDialSeam seam) { before_dial_seam() = std::move(seam); }

asio::awaitable<VoidResult> local_port_holder_check(std::string url) {
  if (!gateway::is_local_gateway_url(url)) co_return VoidResult{};
  auto check = []() -> VoidResult {
    const gateway::PortState state = gateway::local_port_state(gateway::kLocalGatewayPort);
    // The user's stop keeps us from dialling, unless a gateway of ours listens all the same
    // (the repair script started one, or the user did by hand): that one is there to be used.
    if (state.holder != gateway::PortHolder::our_gateway && gateway::local_gateway_kept_off())
      return fail(CoreError::backend_unreachable(std::string(gateway::kLocalGatewayOffText)));
    if (auto refused = gateway::port_refusal_text(gateway::kLocalGatewayPort, state))
      return fail(CoreError::backend_unreachable(std::move(*refused)));
    return {};
  };
  co_return co_await async::spawn_blocking(std::move(check));
}

std::optional<asio::ip::address> dial_address_for(std::string_view url) {
  if (!gateway::is_local_gateway_url(url)) return std::nullopt;
  return asio::ip::address(asio::ip::address_v4::loopback());
}

std::optional<std::string> accepting_account_refusal(const asio::ip::tcp::endpoint& self,
                                                     const asio::ip::tcp::endpoint& peer) {
  const platform::TcpEndpoint ours{self.address().to_string(), self.port()};
  const platform::TcpEndpoint theirs{peer.address().to_string(), peer.port()};
  // The far end is in the table as soon as the handshake is done; a moment's grace for the
  // kernel's bookkeeping of a connection that has only just been accepted.
  std::optional<std::uint32_t> uid;
  for (int attempt = 0; attempt < 20 && !uid; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uid = platform::local_peer_socket_uid(ours, theirs);
  }
  if (!uid) return fmt::format("{}:{} did not show whose program accepted the connection; Velmora will not send it "
                               "the gateway's token", theirs.address, theirs.port);
  if (*uid == ::geteuid()) return std::nullopt;
  return gateway::port_refusal_text(theirs.port, gateway::PortState{.holder = gateway::PortHolder::other_account,
                                                                    .uid = *uid});
}

protocol::WsOpenOptions::AcceptedCheck accepted_check_for(std::string_view url) {
  if (!gateway::is_local_gateway_url(url)) return {};
  return &accepting_account_refusal;
}

asio::awaitable<Result<GatewayTarget>> gateway_target_for(std::string url) {
  auto choose = [url] { return gateway::gateway_auth(url); };
  auto auth = co_await async::spawn_blocking(std::move(choose));
  if (!auth) co_return fail(std::move(auth.error()));
  co_return GatewayTarget{std::move(url), std::move(*auth)};
}

asio::awaitable<Result<std::shared_ptr<protocol::GatewayConnection>>> connect_client(
    CoreClient client, protocol::ConnectAuth auth, std::vector<std::string> scopes, ConnectOptions opts) {
  std::string url = co_await resolved_gateway_url(client);
  // Named, not built inside the co_await expression: g++ 12 destroys such temporaries twice.
  GatewayTarget target{std::move(url), std::move(auth)};
  co_return co_await connect_to(std::move(client), std::move(target), std::move(scopes), opts);
}

asio::awaitable<Result<std::shared_ptr<protocol::GatewayConnection>>> connect_to(
    CoreClient client, GatewayTarget target, std::vector<std::string> scopes, ConnectOptions opts) {
  if (const BeforeDialSeam& seam = before_dial_seam()) {
    // Named, not a temporary of the co_await expression: g++ 12 destroys those twice.
    auto waiting = seam(client);
    co_await std::move(waiting);
  }
  const std::string& url = target.url;
  auto load_identity = [] { return protocol::load_or_create_device_identity(protocol::machine_id()); };
  auto identity = co_await async::spawn_blocking(std::move(load_identity));
  if (!identity) co_return fail(identity.error());

  const auto deadline = Clock::now() + opts.handshake_limit;
  std::optional<Result<protocol::Connected>> connected;
  for (;;) {
    // Before every dial: whatever holds the port then is what the credential would go to.
    if (auto ours = co_await local_port_holder_check(url); !ours) {
      log::core()->warn("not connecting to the local gateway's port error={}", ours.error().display());
      co_return fail(ours.error());
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    protocol::ConnectRequest req{.url = url,
                                 .client = protocol::client_info(),
                                 .scopes = scopes,
                                 .auth = target.auth,
                                 .connection = opts.connection,
                                 .dial_address = dial_address_for(url),
                                 .accepted_check = accepted_check_for(url)};
    auto attempt = co_await protocol::connect_with_timeout(std::move(req), *identity, std::max(left, std::chrono::milliseconds(1)));
    if (attempt) {
      connected.emplace(std::move(attempt));
      break;
    }
    auto wait = retry_after(attempt.error());
    if (!wait || Clock::now() + *wait >= deadline) {
      // Out of time while the gateway kept saying "starting": report the limit we ran into.
      if (wait)
        co_return fail(CoreError::backend_unreachable(fmt::format("gateway handshake timed out after {}: {}",
                                                                  protocol::seconds_text(opts.handshake_limit),
                                                                  url_for_log(url))));
      co_return fail(attempt.error());
    }
    log::core()->debug("gateway is starting; retrying connect retry_after_ms={}", wait->count());
    co_await async::sleep_for(*wait);
  }

  auto& hello = (*connected)->hello;
  bool rotated = hello.auth.device_token.has_value();
  log::core()->debug("hello-ok received device_token_rotated={}", rotated);
  if (rotated) {
    auto save = [url, token = *hello.auth.device_token] { return auth::save_gateway_device_token_for(url, token); };
    auto saved = co_await async::spawn_blocking(std::move(save));
    if (!saved) {
      log::core()->warn("failed to persist rotated device_token error={}", saved.error().display());
      co_return fail(saved.error());  // the new connection is dropped with `connected`
    }
  }
  co_return std::move((*connected)->connection);
}

}  // namespace vel::connection
