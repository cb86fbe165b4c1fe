/*
 * Runs a real gateway process and checks it from outside, through HTTP probes, /proc, its own
 * command line, and the log and output it writes. The fixture tests share one gateway and one fake
 * model, so they look at it without stopping it. The lifecycle tests start their own, which they
 * can restart, stop or make fail. Results are checked with ASSERT before they are dereferenced,
 * because a failed start or command holds an error in place of a value.
 */
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/http_probe.hpp"
#include "vel/testing/real_gateway.hpp"
#include "vel/testing/shared_real_gateway.hpp"
#include "vel/testing/support.hpp"

namespace vel::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Local addresses (hex, as /proc/net/tcp{,6} write them) of the sockets listening on `port`.
std::vector<std::string> listen_addresses(std::uint16_t port) {
  std::vector<std::string> out;
  // An IPv6 socket appears only in the second table, so reading both is what lets the loopback
  // check notice a wider IPv6 listener. A table that cannot be opened simply adds no rows.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string slot, local, remote, state;
      row >> slot >> local >> remote >> state;
      auto colon = local.rfind(':');
      // State 0A is LISTEN. Without this test, established connections on the same local port
      // would be returned too. A short row leaves the address empty and is skipped here as well.
      if (state != "0A" || colon == std::string::npos) continue;
      // The port is hexadecimal: "0100007F:1F90" gives 0x1F90 = 8080, and "0100007F" is kept when
      // that is the port asked for.
      if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) out.push_back(local.substr(0, colon));
    }
  }
  return out;
}

bool is_loopback_hex(const std::string& addr) {
  return addr == "0100007F" || addr == "00000000000000000000000001000000";
}

// Gives an empty string when the process is gone, so a comparison fails instead of throwing.
std::string proc_comm(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string s;
  std::getline(in, s);
  return s;
}

using SharedGateway = RealGatewayTest;

TEST_F(SharedGateway, IsReadyAndListensOnLoopbackOnly) {
  auto ready = http_probe(gateway().port(), {.target = "/readyz"});
  ASSERT_TRUE(ready.has_value()) << ready.error();
  // The default of false makes a reply without the key fail the check.
  EXPECT_EQ(Json::parse(ready->body).value("ready", false), true) << ready->body;
  EXPECT_EQ(gateway().url(), "ws://127.0.0.1:" + std::to_string(gateway().port()));

  const pid_t pid = gateway().pid();
  // Must come before getpgid, where 0 would mean the calling test itself.
  ASSERT_GT(pid, 1);
  EXPECT_EQ(::getpgid(pid), pid) << "the gateway leads its own process group";
  // Linux keeps at most 15 characters of a process name, which is why the expected text stops
  // before the final "y".
  EXPECT_EQ(proc_comm(pid), "openclaw-gatewa") << "with OPENCLAW_NO_RESPAWN the started pid is the gateway";

  auto addrs = listen_addresses(gateway().port());
  // With no addresses the loop below would check nothing and pass.
  ASSERT_FALSE(addrs.empty());
  for (const auto& a : addrs) EXPECT_TRUE(is_loopback_hex(a)) << "listening on " << a;
}

TEST_F(SharedGateway, ItsOpenclawJsonPassesTheGatewaysOwnValidation) {
  auto r = gateway().openclaw({"config", "validate", "--json"});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(r->ok()) << *r;
  auto j = Json::parse(r->out);
  // On a non-const object, a missing key yields null, so the comparison fails with the output
  // shown.
  EXPECT_EQ(j["valid"], true) << r->out;
  EXPECT_EQ(j["path"], gateway().config_path().string());
}

TEST_F(SharedGateway, LogsToItsStateFolderWithoutColour) {
  // Two parent steps: the log file sits in a folder directly below the state folder.
  EXPECT_EQ(gateway().log_path().parent_path().parent_path(), gateway().state_dir());
  const auto log = gateway().log_text();
  EXPECT_NE(log.find("listening"), std::string::npos) << "log file: " << gateway().log_path();
  const auto out = gateway().output();
  EXPECT_NE(out.find("[gateway]"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "NO_COLOR keeps escape codes out of the output";
}

TEST_F(SharedGateway, CliReachesItWithTheTokenFromTheStateFolder) {
  auto r = gateway().openclaw({"health", "--json"});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(r->ok()) << *r;
  auto j = Json::parse(r->out);
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["heartbeatSeconds"], 0) << "heartbeat turns are off";
  // Ties the answer to this gateway's own state folder, not to another installation on the
  // machine.
  EXPECT_TRUE(j["sessions"]["path"].get<std::string>().starts_with(gateway().state_dir().string())) << r->out;

  // The same command must now fail, which shows that the success above depended on the token and
  // not merely on reaching the port.
  auto wrong = gateway().openclaw({"health", "--json"}, {.extra_env = {{"OPENCLAW_GATEWAY_TOKEN", std::string(48, '0')}}});
  ASSERT_TRUE(wrong.has_value()) << wrong.error();
  EXPECT_FALSE(wrong->ok()) << *wrong;
  EXPECT_NE(wrong->out.find("token mismatch"), std::string::npos) << "a wrong token is refused\n" << *wrong;
}

// The whole wiring: the CLI asks the gateway for an agent turn, the gateway calls the fake
// model through the `velmora` provider and reads its stream.
TEST_F(SharedGateway, AgentTurnReachesTheFakeModel) {
  model().set_script({.reply = "pong from the fake model", .reasoning = "thinking it over", .chunk_chars = 5});
  const auto key = "agent:main:" + unique_name("cli");
  auto r = gateway().openclaw({"agent", "--session-key", key, "--message", "ping", "--thinking", "high", "--json"},
                              {.timeout = 120s});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(r->ok()) << *r;
  EXPECT_NE(r->out.find("pong from the fake model"), std::string::npos) << *r;

  auto chats = model().chat_requests();
  // Exactly one request is expected, so a retry or a second model call would fail here. The
  // assertion also guards the index 0 used below.
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_TRUE(chats[0].stream);
  EXPECT_EQ(chats[0].state, StreamState::completed);
  EXPECT_EQ(chats[0].headers["authorization"], "Bearer sk-test");
  EXPECT_EQ(chats[0].json.value("model", ""), "glm-5.1");
  // The command line's "--thinking high" has to arrive in the model request as this field.
  EXPECT_EQ(chats[0].json.value("reasoning_effort", ""), "high") << chats[0].body.substr(0, 2000);
  // Searches the raw body, so the check does not depend on where the message sits in the JSON.
  EXPECT_NE(chats[0].body.find("ping"), std::string::npos);
}

// Start, restart and stop a gateway of its own, on a port given explicitly.
TEST(RealGatewayLifecycle, RestartKeepsItsPortAndStopLeavesNothingBehind) {
  // Declared before the gateway, and so destroyed after it: the model address stays served for as
  // long as the gateway object exists.
  auto model = FakeModelService::start();
  ASSERT_TRUE(model.has_value()) << model.error();
  auto port = pick_free_loopback_port();
  ASSERT_TRUE(port.has_value()) << port.error();
  auto gw = RealGateway::start({.model_base_url = (*model)->base_url(), .port = *port});
  ASSERT_TRUE(gw.has_value()) << gw.error();
  auto& g = **gw;
  EXPECT_EQ(g.port(), *port);
  // The pid and token are copied before the restart, since the same calls afterwards describe the
  // new process.
  const pid_t first = g.pid();
  const std::string token = g.token();
  // 48 hex digits encode 24 bytes.
  EXPECT_EQ(token.size(), 48u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

  auto restarted = g.restart();
  ASSERT_TRUE(restarted.has_value()) << restarted.error();
  EXPECT_NE(g.pid(), first);
  // A new pid alone could mean a second gateway beside the first; the old group must be gone too.
  EXPECT_FALSE(process_group_alive(first));
  EXPECT_EQ(g.port(), *port);
  EXPECT_EQ(g.token(), token);
  EXPECT_TRUE(http_probe(g.port(), {.target = "/readyz"}).has_value());

  // Taken before stop(), after which pid() gives -1 and the group could no longer be looked up.
  const pid_t second = g.pid();
  auto status = g.stop();
  // Requires that the process ended by itself and not by a signal; the exit code is not compared.
  EXPECT_TRUE(status.exited()) << status << "\n" << g.output_tail();
  // The gateway announces the signal before it winds down; its closing "shutdown completed" line does not
  // always reach the file before the process is gone, so only the announcement is required.
  EXPECT_NE(g.output().find("received SIGTERM; shutting down"), std::string::npos)
      << "SIGTERM gives a clean shutdown\n" << g.output_tail();
  EXPECT_EQ(g.pid(), -1);
  EXPECT_FALSE(g.running());
  EXPECT_FALSE(process_group_alive(second));
  EXPECT_TRUE(loopback_port_free(g.port()));
  EXPECT_FALSE(http_probe(g.port(), {.target = "/readyz", .timeout = 2s}).has_value());
}

TEST(RealGatewayLifecycle, ABadConfigFailsTheStartWithTheGatewaysOwnWords) {
  auto model = FakeModelService::start();
  ASSERT_TRUE(model.has_value()) << model.error();
  // The nested braces build the object {"channels": {"dingtalk": {"enabled": true}}}. The error
  // must carry both the launcher's summary and the gateway's message naming the bad key.
  auto gw = RealGateway::start({.model_base_url = (*model)->base_url(),
                                .config_patch = {{"channels", {{"dingtalk", {{"enabled", true}}}}}},
                                .ready_timeout = 30s});
  ASSERT_FALSE(gw.has_value());
  const auto text = gw.error().display();
  EXPECT_NE(text.find("exited before it was ready"), std::string::npos) << text;
  EXPECT_NE(text.find("channels.dingtalk: unknown channel id"), std::string::npos) << text;
}

TEST(RealGatewayLifecycle, AFixedPortThatIsTakenIsRefusedBeforeStarting) {
  boost::asio::io_context io;
  // Port 0 lets the system choose, and this constructor binds and listens at once. The acceptor
  // stays in scope, so the port is still taken when start() is called.
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto port = taken.local_endpoint().port();
  // No model service runs here, because the start has to fail before a model could be needed.
  auto gw = RealGateway::start({.model_base_url = "http://127.0.0.1:9/v1", .port = port});
  ASSERT_FALSE(gw.has_value());
  EXPECT_NE(gw.error().display().find(fmt::format("port {} on loopback is in use", port)), std::string::npos)
      << gw.error();
}

}  // namespace
}  // namespace vel::testing
