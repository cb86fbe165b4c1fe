/*
 * Runs one real gateway and its fake model service for a whole test program. The first successful
 * `get()` starts both, model service first because the gateway needs its URL, and later calls
 * share that pair or get the remembered start error. A mutex guards this state. Each
 * `RealGatewayTest` picks up the pair in `SetUp()` and clears the model service, and a GoogleTest
 * environment stops both at the end.
 */
#include "vel/testing/shared_real_gateway.hpp"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

#include <fmt/format.h>

namespace vel::testing {

namespace {

std::mutex g_mutex;
std::unique_ptr<SharedRealGateway> g_shared;
// Set by the first failed start and not cleared here, so later tests fail at once with the same
// error instead of trying a slow start again.
std::optional<CoreError> g_failure;
std::atomic<unsigned> g_names{0};  // program-wide, so --gtest_repeat runs get new names too

}  // namespace

// Stops the shared gateway after the last test, before static destruction.
class SharedRealGatewayEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { SharedRealGateway::shut_down(); }
};

namespace {
// GoogleTest takes ownership of the environment. The pointer exists so that its initializer
// registers it before the tests run.
[[maybe_unused]] const auto* g_environment = ::testing::AddGlobalTestEnvironment(new SharedRealGatewayEnvironment);
}  // namespace

Result<SharedRealGateway*> SharedRealGateway::get(SharedRealGatewayOptions options) {
  std::lock_guard lock(g_mutex);
  if (g_shared) {
    const auto port = g_shared->gateway_->port();
    // Port 0 accepts whatever port is in use. With the gateway on 5001, a request for 5002 is an
    // error.
    if (options.port != 0 && options.port != port) {
      return fail(CoreError::internal(fmt::format(
          "the shared gateway of this test program listens on port {}, not on {}", port, options.port)));
    }
    return g_shared.get();
  }
  if (g_failure) return fail(*g_failure);

  const auto started = std::chrono::steady_clock::now();
  auto shared = std::unique_ptr<SharedRealGateway>(new SharedRealGateway);
  auto model = FakeModelService::start();
  if (!model) {
    g_failure = model.error();
    return fail(*g_failure);
  }
  shared->model_ = std::move(*model);
  auto gateway = RealGateway::start({.model_base_url = shared->model_->base_url(), .port = options.port});
  if (!gateway) {
    g_failure = gateway.error();
    return fail(*g_failure);
  }
  shared->gateway_ = std::move(*gateway);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  fmt::print(stderr, "realgw: gateway ready at {} (pid {}) after {} ms\n", shared->gateway_->url(),
             shared->gateway_->pid(), ms.count());
  // Published only when both parts run; a failed start drops the local object and the model
  // service in it.
  g_shared = std::move(shared);
  return g_shared.get();
}

void SharedRealGateway::shut_down() {
  std::lock_guard lock(g_mutex);
  if (!g_shared) return;
  g_shared->gateway_.reset();  // the gateway first, while its model service still answers
  g_shared->model_.reset();
  g_shared.reset();
}

void RealGatewayTest::SetUp() {
  auto shared = SharedRealGateway::get();
  ASSERT_TRUE(shared.has_value()) << "the real gateway is needed here: " << shared.error().display();
  shared_ = *shared;
  // An earlier test may have ended the shared process, so its last output is shown here.
  ASSERT_TRUE(shared_->gateway().running())
      << "the shared gateway is no longer running; its last output:\n" << shared_->gateway().output_tail();
  shared_->model().reset();
}

std::string RealGatewayTest::unique_name(std::string_view prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string raw = fmt::format("{}-{}-{}-{}", prefix, info ? info->test_suite_name() : "none",
                                info ? info->name() : "none", ++g_names);
  std::string out;
  // Lower-cases letters and turns each run of other characters into one dash:
  // "Chat-Suite-Sends_Text-1" becomes "chat-suite-sends-text-1". `unsigned char` keeps `isalnum`
  // defined for bytes above 127.
  for (unsigned char c : raw) {
    if (std::isalnum(c)) {
      out += static_cast<char>(std::tolower(c));
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  return out;
}

}  // namespace vel::testing
