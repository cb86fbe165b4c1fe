#include "connection_fixture.hpp"
#include "vel/connection/status.hpp"
#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/real_gateway.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using test::text_of;
using vel::testing::Json;

// One gateway on the local port for this program; each test gets its own client.
class RealGatewayConnection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto model = vel::testing::FakeModelService::start();
    ASSERT_TRUE(model) << model.error();
    model_ = std::move(*model).release();
    auto gw = vel::testing::RealGateway::start(
        {.model_base_url = model_->base_url(), .port = vel::testing::kDefaultGatewayPort});
    ASSERT_TRUE(gw) << gw.error();
    gateway_ = std::move(*gw).release();
  }
  static void TearDownTestSuite() {
    delete gateway_;
    delete model_;
  }
  void SetUp() override {
    ASSERT_TRUE(gateway_) << "the gateway did not start";
    fixture_.emplace("ws://127.0.0.1:18789");
    state_.emplace("OPENCLAW_STATE_DIR", gateway_->state_dir().c_str());
  }

  static inline vel::testing::FakeModelService* model_ = nullptr;
  static inline vel::testing::RealGateway* gateway_ = nullptr;
  std::optional<test::ClientFixture> fixture_;
  std::optional<vel::testing::ScopedEnv> state_;
};

TEST_F(RealGatewayConnection, ConnectsWithTheSharedTokenThenWithItsDeviceToken) {
  auto& f = *fixture_;
  vel::testing::run_coro_mt([&]() -> asio::awaitable<void> {
    EXPECT_FALSE(co_await is_connected(*f.client));
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    EXPECT_TRUE(f.device_token());  // issued at pairing
    auto health = co_await client_request(*f.client, "health", Json::object());
    EXPECT_TRUE(health) << text_of(health);
    co_await teardown_connection(*f.client);
    EXPECT_FALSE(co_await is_connected(*f.client));
    // The second connect offers the device token instead of the shared one.
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    EXPECT_TRUE(co_await is_connected(*f.client));
    co_await teardown_connection(*f.client);
  }, 2);
}

TEST_F(RealGatewayConnection, AnAdminMethodRePairsTheLocalDeviceWithAdmin) {
  auto& f = *fixture_;
  vel::testing::run_coro_mt([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");  // paired read/write first
    auto before = f.device_token();
    // An admin method: the read/write device is refused admin, its identity is rotated and a
    // fresh one pairs with admin. Whatever the method answers then, it is no scope refusal.
    Json params = {{"id", "no-such-job"}};
    auto r = co_await client_request(*f.client, "cron.run", std::move(params));
    auto text = text_of(r);
    EXPECT_EQ(text.find("missing scope"), std::string::npos) << text;
    EXPECT_EQ(text.find("operator.admin required"), std::string::npos) << text;
    EXPECT_NE(f.device_token(), before);
    co_await teardown_connection(*f.client);
  }, 2);
}

}  // namespace
}  // namespace vel::connection
