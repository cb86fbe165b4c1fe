// Without a Secret Service every credential operation fails with the no-access text, and no
// secret is written anywhere else. libsecret and GDBus keep their connection for the life of
// the process, so each case re-runs this test binary in a child process whose session bus
// address leads nowhere (or to a bus on which nobody provides the Secret Service).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vel/auth/keychain.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/support.hpp"

namespace vel::auth {
namespace {

constexpr const char* kChildFlag = "VEL_TEST_NO_SECRET_SERVICE_CHILD";
constexpr const char* kSecret = "s3cr3t-device-token";

// The operations a caller can make, each with its error display text (or "ok").
TEST(NoSecretServiceChild, EveryOperationFailsWithoutAccess) {
  if (!std::getenv(kChildFlag)) GTEST_SKIP() << "runs only as the child of a NoSecretService test";

  auto text = [](const auto& r) -> std::string { return r ? "ok" : r.error().display(); };
  auto entry = open_credential_entry(kSigningKeyAccount);
  ASSERT_TRUE(entry) << entry.error();  // opening does not touch the store
  const std::pair<const char*, std::function<std::string()>> operations[] = {
      {"load_gateway_device_token", [&] { return text(load_gateway_device_token()); }},
      {"save_gateway_device_token", [&] { return text(save_gateway_device_token(kSecret)); }},
      {"delete_gateway_device_token", [&] { return text(delete_gateway_device_token()); }},
      {"delete_signing_key", [&] { return text(delete_signing_key()); }},
      {"entry read", [&] { return text(entry->read()); }},
      {"entry write", [&] { return text(entry->write(kSecret)); }},
      {"entry remove", [&] { return text(entry->remove()); }},
  };
  const std::string prefix = "keychain error: Couldn't access platform secure storage: ";
  for (const auto& [name, run] : operations) {
    SCOPED_TRACE(name);
    const std::string shown = run();
    std::cout << name << " -> " << shown << "\n";
    EXPECT_EQ(shown.rfind(prefix, 0), 0u) << shown;
    EXPECT_GT(shown.size(), prefix.size()) << "the platform's description is missing";
    EXPECT_EQ(shown.find(kSecret), std::string::npos);
  }
}

struct ChildRun {
  vel::testing::ExitStatus status;
  std::string output;
};

// Runs the child test of this binary with `overrides` applied to our environment.
ChildRun run_child(const std::map<std::string, std::string>& overrides) {
  std::vector<std::pair<std::string, std::string>> changed(overrides.begin(), overrides.end());
  changed.emplace_back(kChildFlag, "1");
  vel::testing::TempDir scratch;
  auto r = vel::testing::run_command({.program = std::filesystem::read_symlink("/proc/self/exe"),
                                      .args = {"--gtest_filter=NoSecretServiceChild.*"},
                                      .env = vel::testing::inherited_env(changed)},
                                     scratch.path(), std::chrono::seconds(120));
  if (!r) return {{}, r.error().display()};
  return {r->status, r->out + r->err};
}

void expect_child_passed(const ChildRun& run) {
  EXPECT_EQ(run.status, (vel::testing::ExitStatus{.code = 0})) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("SKIPPED"), std::string::npos) << run.output;
}

TEST(NoSecretService, NoSessionBus) {
  expect_child_passed(run_child({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vel-test-bus"}}));
}

// A private session bus with no service files, so nobody owns or can start
// org.freedesktop.secrets on it.
class BusWithoutSecretService {
 public:
  BusWithoutSecretService() {
    const auto config = dir_ / "bus.conf";
    vel::testing::write_file(config,
                             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n  <listen>unix:tmpdir=" +
                                 dir_.path().string() +
                                 "</listen>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                                 "  </policy>\n</busconfig>\n");
    auto daemon = vel::testing::ChildProcess::spawn(
        {.program = "/usr/bin/dbus-daemon",
         .args = {"--config-file=" + config.string(), "--nofork", "--print-address"},
         .env = vel::testing::inherited_env(),
         .stdout_path = dir_ / "address"});
    if (!daemon) return;
    daemon_ = std::move(*daemon);
    // The daemon prints its address once it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const std::string printed = vel::testing::read_file(dir_ / "address");
      if (const auto end = printed.find('\n'); end != std::string::npos) {
        address_ = printed.substr(0, end);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline || daemon_->poll()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  ~BusWithoutSecretService() {
    if (daemon_) daemon_->terminate(std::chrono::seconds(5));
  }

  const std::string& address() const { return address_; }

 private:
  vel::testing::TempDir dir_;
  std::optional<vel::testing::ChildProcess> daemon_;
  std::string address_;
};

TEST(NoSecretService, SessionBusWithoutSecretService) {
  BusWithoutSecretService bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  expect_child_passed(run_child({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}));
}

}  // namespace
}  // namespace vel::auth
