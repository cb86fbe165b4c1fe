// Who holds the local gateway's port, from its listening sockets: free, our gateway, another
// program of ours, a socket whose process cannot be found, or another account.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vel/gateway/process/port_holder.hpp"

namespace vel::gateway {
namespace {

using platform::PortListener;

constexpr uid_t kSelf = 1000;
constexpr uid_t kOther = 1001;
constexpr pid_t kGateway = 4242;  // the only pid the test takes for a gateway process

// A socket on `address`, made by `socket_uid`, held by `pid` running as `process_uid`.
PortListener on(std::string address, std::uint32_t socket_uid, std::optional<pid_t> pid,
                std::optional<uid_t> process_uid) {
  static std::uint64_t inode = 100;
  return {.socket = {std::move(address), 18789, ++inode, socket_uid}, .pid = pid, .process_uid = process_uid};
}

TEST(PortState, OnlyAGatewayOfOurAccountHoldsThePortForUs) {
  using enum PortHolder;
  const struct {
    const char* label;
    std::vector<PortListener> listeners;
    PortState state;
  } cases[] = {
      {"nothing listens", {}, {free, std::nullopt, 0}},
      {"our gateway", {on("127.0.0.1", kSelf, kGateway, kSelf)}, {our_gateway, kGateway, kSelf}},
      {"our gateway on every address", {on("0.0.0.0", kSelf, kGateway, kSelf)}, {our_gateway, kGateway, kSelf}},
      {"our gateway on both loopbacks",
       {on("127.0.0.1", kSelf, kGateway, kSelf), on("::1", kSelf, kGateway, kSelf)},
       {our_gateway, kGateway, kSelf}},
      {"another program of ours", {on("127.0.0.1", kSelf, 77, kSelf)}, {our_program, 77, kSelf}},
      {"another account's socket and process", {on("127.0.0.1", kOther, 77, kOther)}, {other_account, 77, kOther}},
      {"another account's socket, its process unseen", {on("127.0.0.1", kOther, std::nullopt, std::nullopt)},
       {other_account, std::nullopt, kOther}},
      {"another account's gateway", {on("127.0.0.1", kOther, kGateway, kOther)}, {other_account, kGateway, kOther}},
      {"our socket, handed to another account's process", {on("127.0.0.1", kSelf, 77, kOther)},
       {other_account, 77, kOther}},
      {"our socket, its process unseen", {on("127.0.0.1", kSelf, std::nullopt, std::nullopt)},
       {unseen_program, std::nullopt, kSelf}},
      {"our socket, its process gone while read", {on("127.0.0.1", kSelf, 77, std::nullopt)}, {unseen_program, 77, kSelf}},
      // Every address reaches 127.0.0.1 too: a socket there is asked before the gateway's.
      {"another account on 0.0.0.0", {on("0.0.0.0", kOther, 77, kOther)}, {other_account, 77, kOther}},
      {"another account on ::", {on("::", kOther, 77, kOther)}, {other_account, 77, kOther}},
      {"another account on an IPv4-mapped loopback", {on("::ffff:127.0.0.1", kOther, 77, kOther)},
       {other_account, 77, kOther}},
      {"our gateway, and another account on 0.0.0.0",
       {on("127.0.0.1", kSelf, kGateway, kSelf), on("0.0.0.0", kOther, 77, kOther)},
       {other_account, 77, kOther}},
      {"our gateway, and another program of ours on ::",
       {on("127.0.0.1", kSelf, kGateway, kSelf), on("::", kSelf, 77, kSelf)},
       {our_program, 77, kSelf}},
      // A connection to 127.0.0.1 never reaches these.
      {"another account on ::1 only", {on("::1", kOther, 77, kOther)}, {free, std::nullopt, 0}},
      {"another account on a LAN address", {on("192.168.1.20", kOther, 77, kOther)}, {free, std::nullopt, 0}},
      {"another account on ::1 beside our gateway",
       {on("127.0.0.1", kSelf, kGateway, kSelf), on("::1", kOther, 77, kOther)},
       {our_gateway, kGateway, kSelf}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(port_state(c.listeners, kSelf, [](pid_t pid) { return pid == kGateway; }), c.state);
  }
}

}  // namespace
}  // namespace vel::gateway
