// Without a Secret Service every credential operation fails with the no-access text, and no
// secret is written anywhere else. libsecret and GDBus keep their connection for the life of
// the process, so each case re-runs this test binary in a child process whose session bus
// address leads nowhere (or to a bus on which nobody provides the Secret Service).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vel/auth/keychain.hpp"
#include "vel/testing/support.hpp"

extern char** environ;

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
  int status = -1;
  std::string output;
};

std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Runs the child test of this binary with `overrides` applied to our environment.
ChildRun run_child(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (!overrides.contains(kv.substr(0, kv.find('=')))) env.push_back(kv);
  }
  for (const auto& [k, v] : overrides) env.push_back(k + "=" + v);
  env.push_back(std::string(kChildFlag) + "=1");
  std::vector<std::string> args = {std::filesystem::read_symlink("/proc/self/exe").string(),
                                   "--gtest_filter=NoSecretServiceChild.*"};

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  auto argv = pointers(args);
  auto envp = pointers(env);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  ChildRun run;
  if (rc != 0) {
    close(fds[0]);
    run.output = "posix_spawn failed: " + std::string(strerror(rc));
    return run;
  }
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) run.output.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

void expect_child_passed(const ChildRun& run) {
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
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
    std::vector<std::string> args = {"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                                     "--print-address"};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto argv = pointers(args);
    const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      return;
    }
    // The daemon prints its address once it listens.
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10'000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(fds[0]);
  }

  ~BusWithoutSecretService() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  const std::string& address() const { return address_; }

 private:
  vel::testing::TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

TEST(NoSecretService, SessionBusWithoutSecretService) {
  BusWithoutSecretService bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  expect_child_passed(run_child({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}));
}

}  // namespace
}  // namespace vel::auth
