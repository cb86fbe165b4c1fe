// libcurl in the running program: vel-invoke starts the core as the window does, and takes its
// commands one line at a time from a pipe, so that what the process maps can be read between
// two commands. Until the first HTTP request libcurl is not mapped; the request (a sign-in
// against the fake account service) loads it and is answered. Without the library the request
// fails with the reason, and the program goes on.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vel/testing/child_process.hpp"
#include "vel/testing/fake_account.hpp"
#include "vel/testing/program_run.hpp"
#include "vel/testing/support.hpp"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using vel::testing::FakeAccountService;
using vel::testing::TempDir;

// vel-invoke reading a pipe the test writes a command line into at a time.
class InvokeSession {
 public:
  InvokeSession(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& env) : dir_(dir) {
    const auto fifo = dir / "commands";
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Read and write: opening does not wait for the reader, and the program sees the end of its
    // input only when this end is closed.
    fd_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open the command pipe");
    auto child = vel::testing::ChildProcess::spawn({.program = VEL_INVOKE_EXE,
                                                    .env = vel::testing::inherited_env(env),
                                                    .stdin_path = fifo,
                                                    .stdout_path = dir / "out",
                                                    .stderr_path = dir / "err"});
    if (!child) throw std::runtime_error("vel-invoke did not start: " + child.error().display());
    child_.emplace(std::move(*child));
  }
  ~InvokeSession() {
    if (fd_ >= 0) ::close(fd_);
  }
  InvokeSession(const InvokeSession&) = delete;
  InvokeSession& operator=(const InvokeSession&) = delete;

  pid_t pid() const { return child_->pid(); }

  // Sends one command and waits for its answer line; the answer parsed.
  Json run(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ++sent_;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      const auto lines = vel::testing::lines_of(read_or_empty(dir_ / "out"));
      if (lines.size() >= sent_) return Json::parse(lines[sent_ - 1], nullptr, false);
      if (std::chrono::steady_clock::now() >= deadline || child_->poll())
        return Json("no answer to " + line + "; its log:\n" + read_or_empty(dir_ / "err"));
      std::this_thread::sleep_for(10ms);
    }
  }

  // Closes its input and waits for its exit code.
  std::optional<int> finish() {
    ::close(fd_);
    fd_ = -1;
    const auto status = child_->wait_for(30s);
    if (!status || !status->exited()) return std::nullopt;
    return status->code;
  }

  std::string log() const { return read_or_empty(dir_ / "err"); }

 private:
  static std::string read_or_empty(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::exists(file, ec) ? vel::testing::read_file(file) : std::string();
  }

  const TempDir& dir_;
  int fd_ = -1;
  std::size_t sent_ = 0;
  std::optional<vel::testing::ChildProcess> child_;
};

// The files of libcurl the process maps now.
std::vector<std::string> libcurl_mappings(pid_t pid) {
  std::vector<std::string> out;
  for (const auto& line : vel::testing::lines_of(vel::testing::read_file("/proc/" + std::to_string(pid) + "/maps"))) {
    const auto slash = line.find('/');
    if (slash != std::string::npos && line.find("/libcurl", slash) != std::string::npos) out.push_back(line.substr(slash));
  }
  return out;
}

// Each run its own credential-store service name: nobody is signed in at its start.
std::vector<std::pair<std::string, std::string>> env_for(const TempDir& dir, const FakeAccountService& fake) {
  static int runs = 0;
  return {{"VEL_AUTH_BASE_URL", fake.base_url() + "/"},
          {"VEL_KEYRING_SERVICE", "vel-http-library-" + std::to_string(::getpid()) + "-" + std::to_string(++runs)},
          {"VEL_DATA_DIR", (dir / "data").string()},
          {"VEL_GATEWAY_URL", "ws://127.0.0.1:1"},
          {"OPENCLAW_STATE_DIR", (dir / "state").string()},
          {"LANG", "en_US.UTF-8"},
          {"NO_COLOR", "1"}};
}

TEST(HttpLibrary, LibcurlIsMappedFromTheFirstRequestOnwardAndEachRequestIsAnswered) {
  FakeAccountService fake({.pending_polls = 0});
  TempDir dir;
  InvokeSession invoke(dir, env_for(dir, fake));

  // Started and answering commands that make no request: nothing of libcurl mapped.
  EXPECT_EQ(invoke.run("is_authenticated"), Json::parse(R"({"command":"is_authenticated","ok":true,"value":false})"));
  EXPECT_EQ(invoke.run("gateway_status")["ok"], true);
  EXPECT_EQ(libcurl_mappings(invoke.pid()), std::vector<std::string>()) << invoke.log();
  EXPECT_EQ(fake.requests().size(), 0u);

  // The first request loads it and is answered by the service.
  const Json first = invoke.run("start_device_flow");
  EXPECT_EQ(first["ok"], true) << first << "\n" << invoke.log();
  EXPECT_EQ(first.value("value", Json::object()).value("device_code", ""), "dc-1") << first;
  EXPECT_EQ(fake.count("/api/auth/device-register"), 1u);
  EXPECT_FALSE(libcurl_mappings(invoke.pid()).empty());

  // Requests after it use the same library, and go on being answered.
  const Json poll = invoke.run(R"(poll_device_flow {"deviceCode":"dc-1"})");
  EXPECT_EQ(poll["ok"], true) << poll << "\n" << invoke.log();
  EXPECT_EQ(invoke.run("is_authenticated")["value"], true);
  EXPECT_EQ(fake.count("/api/auth/device-poll"), 1u);
  EXPECT_EQ(invoke.finish(), 0) << invoke.log();
}

TEST(HttpLibrary, WithoutLibcurlARequestFailsWithTheReasonAndTheProgramGoesOn) {
  FakeAccountService fake({.pending_polls = 0});
  TempDir dir;
  auto env = env_for(dir, fake);
  env.emplace_back("VEL_LIBCURL", (dir / "no-such-libcurl.so.4").string());
  InvokeSession invoke(dir, env);

  for (int attempt = 0; attempt < 2; ++attempt) {
    const Json failed = invoke.run("start_device_flow");
    EXPECT_EQ(failed["ok"], false) << failed;
    const std::string error = failed.value("error", "");
    EXPECT_NE(error.find("libcurl could not be loaded"), std::string::npos) << error;
    EXPECT_NE(error.find("no-such-libcurl.so.4"), std::string::npos) << error;
  }
  EXPECT_EQ(fake.requests().size(), 0u);
  EXPECT_EQ(invoke.run("is_authenticated")["value"], false);
  EXPECT_EQ(invoke.finish(), 0) << invoke.log();
}

}  // namespace
