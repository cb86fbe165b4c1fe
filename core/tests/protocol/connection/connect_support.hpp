#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "vel/protocol/handshake.hpp"
#include "vel/testing/fake_gateway.hpp"
#include "vel/testing/support.hpp"

namespace vel::protocol::test {

inline DeviceSigner test_signer() {
  auto key = SigningKey::generate();
  if (!key) throw std::runtime_error("no key");
  return DeviceSigner{"test-machine", std::move(*key)};
}

inline ConnectRequest request_to(const std::string& url, ConnectAuth auth = ConnectAuth::none(),
                                  ConnectionOptions opts = {}) {
  return ConnectRequest{.url = url, .client = client_info(), .auth = std::move(auth), .connection = opts};
}

}  // namespace vel::protocol::test
