/*
 * Builds clients on temporary folders and checks what construction leaves on disk and in memory:
 * the data folder with its database, the HTTP options, and the values read from
 * user_settings.json. The last test changes settings from two threads, then builds a second client
 * on the same folder to see what was saved.
 */
#include "vel/core_client/core_client.hpp"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "vel/testing/support.hpp"

namespace vel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

ClientConfig config_in(const fs::path& dir) { return {"https://auth.example", "ws://localhost:18789", dir, "zh-CN"}; }

// Missing parent folders are created as well. The second build runs while the first client is
// still alive, so the same folder and database must open twice.
TEST(CoreClient, BuildsInAMissingNestedFolder) {
  TempDir dir;
  auto data = dir / "a" / "b" / "Velmora";
  auto core = core_client_new(config_in(data));
  ASSERT_TRUE(core) << core.error();
  EXPECT_TRUE(fs::exists(data / "conversations.sqlite"));
  EXPECT_EQ((*core)->config.data_dir, data);
  EXPECT_EQ((*core)->http_client->options().user_agent, "velmora-desktop/0.6.48 (linux)");
  EXPECT_EQ((*core)->http_client->options().timeout, std::chrono::milliseconds(30'000));
  // An existing folder is used as it is.
  EXPECT_TRUE(core_client_new(config_in(data)));
}

TEST(CoreClient, AFileInPlaceOfTheDataFolderFails) {
  TempDir dir;
  testing::write_file(dir / "file", "x");
  auto core = core_client_new(config_in(dir / "file"));
  ASSERT_FALSE(core);
  // 20 is ENOTDIR on Linux. The comparison covers the start of the text, leaving room for more
  // after it.
  EXPECT_TRUE(core.error().display().starts_with("internal error: create data_dir " + (dir / "file").string() +
                                                 ": Not a directory (os error 20)"))
      << core.error().display();
}

TEST(CoreClient, SettingsSetTheFlagAndTheOverride) {
  // A missing file, a null and a value of the wrong type all give the defaults, and the build
  // still succeeds. An empty gateway_url is a set override, not the same as having none.
  const struct {
    std::optional<std::string> file;
    bool memory;
    std::optional<std::string> override_url;
  } cases[] = {
      {std::nullopt, false, std::nullopt},
      {"{}", false, std::nullopt},
      {R"({"agent_memory": null})", false, std::nullopt},
      {R"({"agent_memory": false})", false, std::nullopt},
      {R"({"agent_memory": true, "gateway_url": "ws://lan:1"})", true, "ws://lan:1"},
      {R"({"gateway_url": ""})", false, ""},  // kept exactly as stored
      {R"({"agent_memory": "yes"})", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("(no file)"));
    TempDir dir;
    if (c.file) testing::write_file(dir / "user_settings.json", *c.file);
    auto core = core_client_new(config_in(dir.path()));
    ASSERT_TRUE(core);
    EXPECT_EQ((*core)->agent_memory.load(), c.memory);
    testing::run_coro([&]() -> boost::asio::awaitable<void> {
      auto url = co_await (*core)->gateway_url_override.read();
      EXPECT_EQ(*url, c.override_url);
      auto slot = co_await (*core)->connection.lock();
      EXPECT_FALSE(slot->conn);
      EXPECT_FALSE(slot->admin);
      EXPECT_TRUE((co_await (*core)->active_runs.lock())->empty());
    });
  }
}

// Each thread changes one field of the same stored settings. If an update wrote back a stale copy,
// it would undo the other thread's latest change.
TEST(CoreClient, SavedSettingsSurviveARebuildAndConcurrentChangesAreNotLost) {
  TempDir dir;
  auto core = core_client_new(config_in(dir.path()));
  ASSERT_TRUE(core);
  std::thread a([&] {
    for (int i = 0; i < 50; ++i)
      EXPECT_TRUE(core->update_user_settings([&](UserSettings& s) { s.gateway_url = "ws://h:" + std::to_string(i); }));
  });
  std::thread b([&] {
    for (int i = 0; i < 50; ++i)
      EXPECT_TRUE(core->update_user_settings([&](UserSettings& s) { s.agent_memory = i % 2 == 0; }));
  });
  a.join();
  b.join();
  auto rebuilt = core_client_new(config_in(dir.path()));
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(load_user_settings(dir.path()), (UserSettings{"ws://h:49", false}));
  EXPECT_FALSE((*rebuilt)->agent_memory.load());
  testing::run_coro([&]() -> boost::asio::awaitable<void> {
    EXPECT_EQ(*co_await (*rebuilt)->gateway_url_override.read(), "ws://h:49");
  });
}

}  // namespace
}  // namespace vel
