#include "vel/gateway/config/gateway_auth.hpp"

#include "vel/auth/keychain.hpp"
#include "vel/gateway/config/openclaw_config.hpp"

namespace vel::gateway {

Result<protocol::ConnectAuth> gateway_auth(std::string_view url) {
  auto device_token = auth::load_gateway_device_token_for(url);
  if (!device_token) return fail(std::move(device_token.error()));
  // An empty token is never offered: the gateway takes it for a missing one and refuses it.
  if (*device_token && !(*device_token)->empty())
    return protocol::ConnectAuth::device_token(std::move(**device_token));
  if (is_local_gateway_url(url)) {
    if (auto token = config_gateway_token(); token && !token->empty())
      return protocol::ConnectAuth::token(std::move(*token));
  }
  return protocol::ConnectAuth::none();
}

}  // namespace vel::gateway
