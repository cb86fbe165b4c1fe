#include "vel/gateway/process/runtime.hpp"

#include <string>
#include <vector>

#include "vel/client/text.hpp"
#include "vel/gateway/cli/openclaw_cli.hpp"
#include "vel/gateway/process/lifecycle.hpp"

namespace vel::gateway {

namespace asio = boost::asio;

namespace {

// The command line's output as one text: stdout, then stderr.
std::string both_streams(const platform::ProgramOutput& out) { return utf8_lossy(out.out) + utf8_lossy(out.err); }

class NativeRuntime final : public LocalGatewayRuntime {
 public:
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
  asio::awaitable<std::string> safe_restart_help_text() override {
    std::vector<std::string> args{"gateway", "restart", "--help"};
    auto out = co_await run_openclaw(std::move(args));
    co_return out ? both_streams(*out) : std::string();
  }
  asio::awaitable<std::optional<SafeRestartResponse>> request_safe_restart() override {
    std::vector<std::string> args{"gateway", "restart", "--safe", "--json"};
    auto out = co_await run_openclaw(std::move(args), kCliStepLimit);
    if (!out) co_return std::nullopt;
    co_return parse_safe_restart_response(both_streams(*out));
  }
};


}  // namespace

std::shared_ptr<LocalGatewayRuntime> default_local_gateway_runtime() { return std::make_shared<NativeRuntime>(); }

}  // namespace vel::gateway
