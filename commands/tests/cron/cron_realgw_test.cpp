// The managed-cron commands against the real gateway on the local port, with the device key in
// memory. One gateway for the program; each test makes its own jobs and records.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "local_gateway.hpp"
#include "vel/platform/memory_credential_store.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;

std::string answer(const CommandResult& r) { return r ? r->dump() : r.error().display(); }

class CronRealGateway : public test::LocalGatewaySuite {
 protected:
  static void SetUpTestSuite() {
    secrets_scope_.emplace(std::make_shared<platform::MemoryCredentialStore>());
    test::LocalGatewaySuite::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    test::LocalGatewaySuite::TearDownTestSuite();
    secrets_scope_.reset();
  }

  static inline std::optional<platform::ScopedCredentialStore> secrets_scope_;
};

TEST_F(CronRealGateway, TheGatewayCanReportRuns) {
  EXPECT_EQ(answer(h_->run("cron_output_compatible")), "true");
  EXPECT_EQ(answer(h_->run("cron_output_compatible")), "true");
}

}  // namespace
}  // namespace vel::commands
