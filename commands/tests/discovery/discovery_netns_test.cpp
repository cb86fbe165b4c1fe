// discover_lan_gateways over real multicast DNS, inside two network namespaces joined by a veth
// pair: avahi-publish announces in namespace A, vel-invoke browses in namespace B, each through
// its own avahi-daemon on its own private system bus (see netns_lab.sh). Nothing here touches
// the machine's own interfaces or its system bus.

#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vel/testing/child_process.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/test_peer.hpp"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;  // keeps the answer's key order
using vel::testing::ChildSpec;
using vel::testing::TempDir;

constexpr const char* kPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The lab of one test: set up by `up`, torn down by the destructor whatever happened.
class NetnsLab {
 public:
  explicit NetnsLab(std::vector<std::string> parts) {
    std::vector<std::string> args = {"up", dir_.path().string()};
    args.insert(args.end(), parts.begin(), parts.end());
    const auto r = lab(args, 180s);
    up_ = r.ok();
    if (!up_) ADD_FAILURE() << "netns lab did not come up: " << r.err;
    std::istringstream in(vel::testing::read_file(dir_ / "lab.env"));
    for (std::string line; std::getline(in, line);)
      if (auto eq = line.find('='); eq != std::string::npos) env_[line.substr(0, eq)] = line.substr(eq + 1);
  }
  ~NetnsLab() {
    const auto r = lab({"down", dir_.path().string()}, 120s);
    if (!r.ok()) ADD_FAILURE() << "netns lab teardown failed: " << r.err;
  }
  NetnsLab(const NetnsLab&) = delete;
  NetnsLab& operator=(const NetnsLab&) = delete;

  bool up() const { return up_; }
  std::string operator[](const std::string& key) const { return env_.at(key); }

  // avahi-publish -s ARGS in namespace A; returns once the service is established.
  bool publish(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"publish", dir_.path().string()};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = lab(all, 120s);
    if (!r.ok()) ADD_FAILURE() << "avahi-publish failed: " << r.err;
    return r.ok();
  }

  // Runs vel-invoke in namespace B on system bus `bus` with `script` on its standard input;
  // the JSON lines it printed.
  std::vector<json> invoke_in_b(const std::string& bus, const std::string& script) {
    static int n = 0;
    const std::string tag = std::to_string(n++);
    vel::testing::write_file(dir_ / ("script-" + tag), script);
    ChildSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", R"(exec ip netns exec "$1" "$2" < "$3")", "sh", env_.at("NS_B"), VEL_INVOKE_EXE,
                 (dir_ / ("script-" + tag)).string()};
    spec.env = {{"PATH", kPath},
                {"HOME", (dir_ / "home").string()},
                {"VEL_DATA_DIR", (dir_ / ("data-" + tag)).string()},
                {"OPENCLAW_STATE_DIR", (dir_ / "state").string()},
                {"DBUS_SYSTEM_BUS_ADDRESS", bus},
                {"NO_COLOR", "1"}};
    auto r = vel::testing::run_command(spec, dir_ / "out", 120s);
    std::vector<json> lines;
    if (!r || !r->ok()) {
      ADD_FAILURE() << "vel-invoke failed: " << (r ? r->err : r.error().display());
      return lines;
    }
    std::istringstream in(r->out);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

 private:
  vel::testing::CommandResult lab(std::vector<std::string> args, std::chrono::seconds limit) {
    ChildSpec spec;
    spec.program = VEL_NETNS_LAB;
    spec.args = std::move(args);
    spec.env = {{"PATH", kPath},
                {"VEL_DEV_CACHE", vel::testing::dev_cache_dir().string()},
                {"VEL_LAB_OWNER", std::to_string(::getpid())}};
    auto r = vel::testing::run_command(spec, dir_ / "out", limit);
    if (!r) {
      vel::testing::CommandResult failed;
      failed.err = r.error().display();
      return failed;
    }
    return *r;
  }

  TempDir dir_;
  bool up_ = false;
  std::map<std::string, std::string> env_;
};

class DiscoveryNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  }
};

// One browse; the candidates it answered.
json browse(NetnsLab& lab, int timeout_ms) {
  const auto lines = lab.invoke_in_b(lab["BUS_B"], "discover_lan_gateways {\"timeoutMs\": " +
                                                       std::to_string(timeout_ms) + "}\n");
  if (lines.size() != 1 || !lines[0].value("ok", false)) {
    ADD_FAILURE() << "unexpected answer: " << (lines.empty() ? std::string("none") : lines[0].dump());
    return json::array();
  }
  return lines[0]["value"];
}

TEST_F(DiscoveryNetns, AnnouncedGatewayIsListedWithItsAddressAndTxt) {
  NetnsLab lab({"a-daemon", "b-daemon"});
  ASSERT_TRUE(lab.up());
  ASSERT_TRUE(lab.publish({"Lab GW", "_openclaw-gw._tcp", "18789", "displayName=Lab", "gatewayTls=1",
                           "gatewayTlsSha256=ab:cd"}));
  // Two "name" keys differing in case: the first one announced counts.
  ASSERT_TRUE(lab.publish({"Office Box", "_openclaw-gw._tcp", "18790", "name=first", "NAME=second"}));

  const json lab_gw = {{"display_name", "Lab"},
                       {"url", "wss://" + lab["ADDR_A"] + ":18789"},
                       {"kind", "lan"},
                       {"tls_fingerprint_hint", "ab:cd"}};
  const json office = {{"display_name", "first"},
                       {"url", "ws://" + lab["ADDR_A"] + ":18790"},
                       {"kind", "lan"},
                       {"tls_fingerprint_hint", nullptr}};
  // mDNS answers ride on packets: allow a few browses for both services to be seen.
  json found;
  for (int attempt = 0; attempt < 5; ++attempt) {
    found = browse(lab, 4000);
    if (found.size() >= 2) break;
  }
  ASSERT_EQ(found.size(), 2u) << found.dump();
  const bool lab_first = found[0]["display_name"] == "Lab";
  const json& got_lab = lab_first ? found[0] : found[1];
  const json& got_office = lab_first ? found[1] : found[0];
  EXPECT_EQ(got_lab.dump(), lab_gw.dump());  // keys in order, too
  EXPECT_EQ(got_office.dump(), office.dump());
}

// Announced over IPv6 only: the host is the first address in brackets, without its zone (the
// veth end's link-local address here).
TEST_F(DiscoveryNetns, AGatewayAnnouncedOverIpv6OnlyIsListedInBrackets) {
  NetnsLab lab({"a-daemon-v6", "b-daemon"});
  ASSERT_TRUE(lab.up());
  ASSERT_TRUE(lab.publish({"Six GW", "_openclaw-gw._tcp", "18791"}));
  json found;
  for (int attempt = 0; attempt < 5 && found.empty(); ++attempt) found = browse(lab, 4000);
  ASSERT_EQ(found.size(), 1u) << found.dump();
  const std::string url = found[0]["url"];
  EXPECT_TRUE(url.starts_with("ws://[fe80:") && url.ends_with("]:18791")) << url;
  EXPECT_EQ(url.find('%'), std::string::npos) << url;
  EXPECT_EQ(found[0]["display_name"], "Six GW");
  EXPECT_EQ(found[0]["kind"], "lan");
}

TEST_F(DiscoveryNetns, NothingAnnouncedEndsAfterTheWindowWithAnEmptyList) {
  NetnsLab lab({"a-daemon", "b-daemon"});
  ASSERT_TRUE(lab.up());
  const auto started = std::chrono::steady_clock::now();
  const json found = browse(lab, 1500);
  EXPECT_EQ(found, json::array());
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);  // it browsed its whole window
}

TEST_F(DiscoveryNetns, WithoutADaemonItFailsAndBadArgumentsFailBeforeBrowsing) {
  // Bus C in namespace B has no avahi-daemon on it.
  NetnsLab lab({"c-bus"});
  ASSERT_TRUE(lab.up());
  const auto lines = lab.invoke_in_b(lab["BUS_C"],
                                     "discover_lan_gateways {}\n"
                                     "discover_lan_gateways {\"timeoutMs\": null}\n"
                                     "discover_lan_gateways {\"timeoutMs\": -1}\n"
                                     "discover_lan_gateways {\"timeoutMs\": 1.5}\n"
                                     "discover_lan_gateways {\"timeoutMs\": \"3000\"}\n"
                                     "discover_lan_gateways {\"timeoutMs\": 4294967296}\n");
  ASSERT_EQ(lines.size(), 6u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(lines[i].dump());
    EXPECT_FALSE(lines[i].value("ok", true));
    EXPECT_EQ(lines[i].value("error", ""), "internal error: mdns daemon: Daemon not running");
  }
  for (int i = 2; i < 6; ++i) {
    SCOPED_TRACE(lines[i].dump());
    EXPECT_FALSE(lines[i].value("ok", true));
    EXPECT_TRUE(lines[i].value("error", "").starts_with("invalid args `timeoutMs` for command `discover_lan_gateways`: "));
  }
}

}  // namespace
