/*
 * Runs the gateway connection commands through a CommandHarness against a FakeGateway and compares
 * each answer, as JSON text, with one of two fixed status objects. The answer alone cannot tell a
 * reused connection from a new one, so the tests also read the gateway's own counts of handshakes
 * and connections. The gateway is declared before the harness, which needs its URL; destruction
 * runs in reverse, so the harness tears its connection down while the gateway still exists. The
 * last test points the harness at a closed port instead and checks which error comes back.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "vel/testing/fake_gateway.hpp"
#include "vel/testing/ports.hpp"

namespace vel::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using testing::FakeGateway;
using test::CommandHarness;

const ordered_json kConnected = {{"kind", "connected"}};
const ordered_json kDisconnected = {{"kind", "disconnected"}};

// The value of a command that must succeed, or its error text.
std::string answer(const CommandResult& r) { return r ? r->dump() : "error: " + r.error().display(); }

TEST(ConnectionCommands, ConnectOnceReuseThenDisconnect) {
  FakeGateway gw;
  CommandHarness h(gw.url());

  EXPECT_EQ(answer(h.run("gateway_status")), kDisconnected.dump());  // start-up connects nothing
  EXPECT_EQ(gw.connections().size(), 0u);

  EXPECT_EQ(answer(h.run("connect_gateway")), kConnected.dump());
  EXPECT_EQ(answer(h.run("connect_gateway", {{"ignored", true}})), kConnected.dump());
  EXPECT_EQ(gw.handshakes(), 1u) << "the second connect reuses the live connection";
  EXPECT_EQ(gw.connections().size(), 1u);
  EXPECT_EQ(answer(h.run("gateway_status", nlohmann::json::array())), kConnected.dump());

  EXPECT_EQ(answer(h.run("disconnect_gateway")), kDisconnected.dump());
  EXPECT_TRUE(gw.wait_closed(0));
  EXPECT_EQ(answer(h.run("gateway_status")), kDisconnected.dump());
  EXPECT_EQ(answer(h.run("disconnect_gateway")), kDisconnected.dump()) << "disconnecting twice is fine";

  // A connect after the disconnect makes a new connection.
  EXPECT_EQ(answer(h.run("connect_gateway")), kConnected.dump());
  EXPECT_EQ(gw.handshakes(), 2u);
}

TEST(ConnectionCommands, StatusSeesAConnectionTheGatewayDropped) {
  FakeGateway gw;
  CommandHarness h(gw.url());
  ASSERT_EQ(answer(h.run("connect_gateway")), kConnected.dump());

  // Index 0 is the first connection the gateway accepted, the only one so far.
  gw.drop(0);
  // Nothing else uses the connection: the status alone must notice that its worker ended.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  std::string status;
  // The drop is noticed some time later, so the status is polled. It is assigned inside the
  // condition, which leaves the last answer for the check below even when the deadline passes.
  while ((status = answer(h.run("gateway_status"))) != kDisconnected.dump() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(status, kDisconnected.dump());

  EXPECT_EQ(answer(h.run("connect_gateway")), kConnected.dump());
  EXPECT_EQ(gw.handshakes(), 2u);
}

using vel::testing::closed_port;

TEST(ConnectionCommands, AGatewayThatIsDownIsUnreachable) {
  CommandHarness h("ws://127.0.0.1:" + std::to_string(closed_port()));

  auto r = h.run("connect_gateway");
  ASSERT_FALSE(r) << r->dump();
  // core_error() is a pointer, so the test stops here when it is null, before the next line
  // dereferences it.
  ASSERT_NE(r.error().core_error(), nullptr);
  EXPECT_TRUE(r.error().core_error()->is<CoreError::BackendUnreachable>()) << r.error();
  EXPECT_TRUE(r.error().display().starts_with("backend unreachable: ")) << r.error().display();

  EXPECT_EQ(answer(h.run("gateway_status")), kDisconnected.dump());
  EXPECT_EQ(answer(h.run("disconnect_gateway")), kDisconnected.dump());
}

}  // namespace
}  // namespace vel::commands
