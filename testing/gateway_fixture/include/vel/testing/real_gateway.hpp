#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/gateway/process/local_port.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/test_peer.hpp"

namespace vel::testing {

// The port a user's gateway listens on. Suites that use it are marked LOCAL_GATEWAY_PORT
// (vel_add_test): each runs in a network namespace of its own, or they take turns.
inline constexpr std::uint16_t kDefaultGatewayPort = gateway::kLocalGatewayPort;

struct RealGatewayOptions {
  std::string model_base_url;  // required: FakeModelService::base_url()
  std::uint16_t port = 0;      // 0: a free loopback port; or kDefaultGatewayPort
  // A JSON merge patch (RFC 7386) over the test openclaw.json; null removes a key.
  nlohmann::json config_patch = nlohmann::json::object();
  // Added to (or replacing names in) the gateway's environment, also for openclaw().
  std::vector<std::pair<std::string, std::string>> extra_env;
  std::string token;  // empty: 48 random hex digits
  std::chrono::milliseconds ready_timeout{60'000};
  std::chrono::milliseconds poll_interval{100};
  // SIGTERM, then SIGKILL after this. Longer than the gateway's own 25 s forced exit: a
  // SIGTERM that lands while it is still starting its post-ready sidecars can take >10 s.
  std::chrono::milliseconds stop_grace{30'000};
  std::optional<TestPeer> peer;                  // empty: find_test_peer()
};

struct CliOptions {
  std::chrono::milliseconds timeout{60'000};
  std::vector<std::pair<std::string, std::string>> extra_env;
};

// A real OpenClaw gateway on loopback, isolated in a scratch folder (its own HOME and
// state folder), started with the test openclaw.json and ready when start() returns.
// The folder is removed with this object unless VEL_KEEP_GATEWAY_DIR is set.
// The gateway runs in its own process group; the destructor kills it, and a watchdog kills
// it if the test program dies first.
class RealGateway {
 public:
  static Result<std::unique_ptr<RealGateway>> start(RealGatewayOptions options);
  ~RealGateway();
  RealGateway(const RealGateway&) = delete;
  RealGateway& operator=(const RealGateway&) = delete;

  std::string url() const;  // "ws://127.0.0.1:<port>"
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::filesystem::path& home_dir() const { return home_; }
  const std::filesystem::path& state_dir() const { return state_; }
  std::filesystem::path config_path() const { return state_ / "openclaw.json"; }
  std::filesystem::path log_path() const { return state_ / "logs" / "openclaw.log"; }
  std::filesystem::path output_path() const { return root_ / "gateway.out"; }
  const TestPeer& peer() const { return peer_; }
  // The environment the gateway and openclaw() run with.
  const std::vector<std::pair<std::string, std::string>>& env() const { return env_; }

  pid_t pid() const;  // -1 when stopped
  bool running();
  // What the gateway printed (stdout and stderr, plain lines), across restarts.
  std::string output() const;
  // The last `lines` lines of output().
  std::string output_tail(std::size_t lines = 40) const;
  // Its log file (JSON lines) in the state folder.
  std::string log_text() const;

  // SIGTERM, up to stop_grace for a clean exit, then SIGKILL. The port is free afterwards.
  ExitStatus stop();
  // Stops and starts again with the same folders, port, token and openclaw.json; ready on return.
  VoidResult restart();

  // Runs the openclaw CLI with the gateway's environment (so it finds this state folder,
  // port and token) and returns its exit status and output.
  Result<CommandResult> openclaw(std::vector<std::string> args, CliOptions options = {}) const;

  Result<nlohmann::json> read_config() const;
  // Read-modify-write of openclaw.json with a JSON merge patch; the gateway hot-reloads it.
  VoidResult patch_config(const nlohmann::json& merge_patch);

 private:
  RealGateway(RealGatewayOptions options, TestPeer peer);
  VoidResult prepare();
  VoidResult write_config(const nlohmann::json& config);
  VoidResult launch_and_wait();
  VoidResult wait_ready();

  RealGatewayOptions options_;
  TestPeer peer_;
  std::filesystem::path root_, home_, state_;
  bool own_root_ = false;
  bool keep_root_ = false;  // VEL_KEEP_GATEWAY_DIR set: leave the folder for a look after the test
  std::uint16_t port_ = 0;
  std::string token_;
  std::vector<std::pair<std::string, std::string>> env_;
  std::optional<ChildProcess> child_;
};

}  // namespace vel::testing
