#include "vel/gateway/process/runtime.hpp"

#include <string>
#include <vector>

#include "vel/async/blocking.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/gateway/cli/openclaw_cli.hpp"
#include "vel/gateway/process/lifecycle.hpp"
#include "vel/gateway/process/port_holder.hpp"

namespace vel::gateway {

namespace asio = boost::asio;

namespace {

auto runtime_log() { return log::get("vel_core::install::native"); }

// The command line's output as one text: stdout, then stderr.
std::string both_streams(const platform::ProgramOutput& out) { return utf8_lossy(out.out) + utf8_lossy(out.err); }

class NativeRuntime final : public LocalGatewayRuntime {
 public:
  explicit NativeRuntime(std::uint16_t port) : port_(port) {}

  asio::awaitable<bool> openclaw_installed() override { co_return co_await gateway::openclaw_installed(); }
  asio::awaitable<std::optional<std::string>> openclaw_version() override { co_return co_await gateway::openclaw_version(); }
  asio::awaitable<VoidResult> install_openclaw(std::string version) override {
    co_return co_await install_openclaw_unless_present(std::move(version));
  }
  asio::awaitable<VoidResult> reinstall_openclaw(std::string version, GatewayLaunch launch) override {
    co_return co_await reinstall_local_gateway(std::move(version), launch);
  }
  asio::awaitable<VoidResult> restart_local_gateway(GatewayLaunch launch) override {
    co_return co_await gateway::restart_local_gateway(launch);
  }
  asio::awaitable<VoidResult> ensure_local_gateway_running(GatewayLaunch launch) override {
    co_return co_await gateway::ensure_local_gateway_running(launch);
  }
  asio::awaitable<VoidResult> stop() override { co_return co_await gateway::stop_local_gateway(); }
  // The help text decides between the safe restart and stopping the gateway outright, so it
  // gets the limit of the step it starts: printing it loads the command line's whole command
  // tree, a few processor-seconds, and a busy machine took more than a query's 10 s for it (an
  // empty text then read as "no safe restart here").
  asio::awaitable<std::string> safe_restart_help_text() override {
    std::vector<std::string> args{"gateway", "restart", "--help"};
    auto out = co_await run_openclaw(std::move(args), kCliStepLimit);
    co_return out ? both_streams(*out) : std::string();
  }
  // The command line dials the gateway's port with the shared token and checks nothing of what
  // answers there: it runs only while a gateway of ours holds the port, and is told which port
  // that is (its own choice could be another one, from openclaw.json).
  asio::awaitable<std::optional<SafeRestartResponse>> request_safe_restart() override {
    auto holder = co_await async::spawn_blocking([port = port_] { return Result<PortState>(local_port_state(port)); });
    if (!holder || holder->holder != PortHolder::our_gateway) {
      const std::string why =
          holder ? port_refusal_text(port_, *holder).value_or("nothing listens there") : holder.error().display();
      runtime_log()->warn("safe restart not asked: port {} is not held by our gateway: {}", port_, why);
      co_return std::nullopt;
    }
    std::vector<std::string> args{"gateway", "restart", "--safe", "--json"};
    CliEnv env{{"OPENCLAW_GATEWAY_PORT", std::to_string(port_)}};
    auto out = co_await run_openclaw(std::move(args), kCliStepLimit, std::move(env));
    if (!out) co_return std::nullopt;
    co_return parse_safe_restart_response(both_streams(*out));
  }

 private:
  std::uint16_t port_;
};


}  // namespace

std::shared_ptr<LocalGatewayRuntime> default_local_gateway_runtime(std::uint16_t port) {
  return std::make_shared<NativeRuntime>(port);
}

}  // namespace vel::gateway
