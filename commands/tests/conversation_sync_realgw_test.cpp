// Local conversation changes reach the real gateway through the sync worker: renamed (label),
// pinned and deleted there, with the queue drained to nothing.
#include <gtest/gtest.h>

#include <thread>

#include "local_gateway.hpp"
#include "vel/connection/manager.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class ConversationSyncRealGateway : public ::testing::Test {
 protected:
  void SetUp() override {
    auto local = test::start_local_gateway();
    ASSERT_TRUE(local) << local.error();
    local_ = std::move(*local);
    h_.emplace(test::kLocalGatewayUrl);
    state_.emplace("OPENCLAW_STATE_DIR", local_.gateway->state_dir().c_str());
  }

  Json run(std::string_view name, Json args = Json::object()) {
    auto r = h_->run(name, std::move(args));
    if (!r) throw std::runtime_error(std::string(name) + ": " + r.error().display());
    return *r;
  }

  // A new connection starts a worker whose first pass runs at once; waits for the queue to empty.
  bool sync_now() {
    run("disconnect_gateway");
    run("connect_gateway");
    for (int i = 0; i < 200; ++i) {
      if (run("pending_sync_count") == 0) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The gateway's entry for `key` in sessions.list, or null.
  Json session(const std::string& key) {
    auto list = h_->await([](CoreClient c) { return connection::client_request(c, "sessions.list", Json::object()); });
    if (!list) throw std::runtime_error("sessions.list: " + list.error().display());
    for (const auto& s : (*list)["sessions"])
      if (s.value("key", "") == key) return s;
    return nullptr;
  }

  test::LocalGateway local_;
  std::optional<test::CommandHarness> h_;
  std::optional<vel::testing::ScopedEnv> state_;
};

TEST_F(ConversationSyncRealGateway, RenamePinAndDeleteReachTheGateway) {
  const std::string a = run("create_conversation")["id"];
  const std::string b = run("create_conversation", {{"agentId", "main"}})["id"];
  run("connect_gateway");
  run("rename_conversation", {{"id", a}, {"title", "Trip plans"}});
  run("pin_conversation", {{"id", a}, {"pinned", true}});
  // The gateway keeps labels unique: this rename is refused there for good, and kept locally.
  run("rename_conversation", {{"id", b}, {"title", "Trip plans"}});
  ASSERT_TRUE(sync_now());

  Json on_gateway = session(a);
  ASSERT_TRUE(on_gateway.is_object()) << "no session " << a;
  EXPECT_EQ(on_gateway.value("label", ""), "Trip plans") << on_gateway;
  EXPECT_TRUE(on_gateway.value("pinned", false) || on_gateway.contains("pinnedAt")) << on_gateway;
  Json other = session(b);
  EXPECT_TRUE(other.is_null() || !other.contains("label")) << other;
  EXPECT_EQ(run("get_conversation", {{"id", b}})["title"], "Trip plans");

  run("delete_conversation", {{"id", a}});
  ASSERT_TRUE(sync_now());
  EXPECT_TRUE(session(a).is_null()) << session(a);
  EXPECT_EQ(run("pending_sync_count"), 0);
  run("disconnect_gateway");
}

}  // namespace
}  // namespace vel::commands
