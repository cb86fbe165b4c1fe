#include "vel/gateway/runtime.hpp"

namespace vel::gateway {
namespace {

// No gateway runtime in this build yet: the command line counts as not installed, which
// makes every connect skip the local preparation.
class AbsentRuntime final : public LocalGatewayRuntime {
 public:
  boost::asio::awaitable<bool> openclaw_installed() override { co_return false; }
  boost::asio::awaitable<VoidResult> restart_local_gateway(GatewayLaunch) override {
    co_return fail(CoreError::internal("the local gateway runtime is not available"));
  }
  boost::asio::awaitable<VoidResult> ensure_local_gateway_running(GatewayLaunch) override {
    co_return fail(CoreError::internal("the local gateway runtime is not available"));
  }
  boost::asio::awaitable<std::string> safe_restart_help_text() override { co_return std::string(); }
  boost::asio::awaitable<VoidResult> request_safe_restart() override {
    co_return fail(CoreError::internal("the local gateway runtime is not available"));
  }
};

}  // namespace

std::shared_ptr<LocalGatewayRuntime> default_local_gateway_runtime() { return std::make_shared<AbsentRuntime>(); }

}  // namespace vel::gateway
