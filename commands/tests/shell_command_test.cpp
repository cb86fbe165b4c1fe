// The tray's activity-island command, with a recording stand-in for the window shell.
#include <gtest/gtest.h>

#include "vel/client/config.hpp"
#include "vel/commands/registry.hpp"
#include "vel/testing/support.hpp"

namespace vel::commands {
namespace {

using nlohmann::json;

struct RecordingShell : ShellHandle {
  std::vector<IslandTrayUpdate> updates;
  std::optional<std::string> fail_with;
  std::expected<void, std::string> update_island(const IslandTrayUpdate& u) override {
    if (fail_with) return std::unexpected(*fail_with);
    updates.push_back(u);
    return {};
  }
};

struct IslandCommand : ::testing::Test {
  vel::testing::TempDir dir;
  CoreClient client = *core_client_new({"http://127.0.0.1:9", "ws://127.0.0.1:9", dir / "data", "en-US"});
  std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();

  // The answer as the page gets it: the value's JSON, or the error text.
  std::string run(json args, std::shared_ptr<ShellHandle> with_shell) {
    const Command* c = find_command("activity_island_update");
    EXPECT_NE(c, nullptr);
    EXPECT_TRUE(c->synchronous);
    std::string out;
    vel::testing::run_coro([&]() -> boost::asio::awaitable<void> {
      CommandContext ctx{client, nullptr, with_shell};  // named: no temporary across the co_await (g++ 12)
      auto r = co_await c->run(std::move(ctx), args);
      out = r ? r->dump() : r.error().display();
    });
    return out;
  }
};

TEST_F(IslandCommand, BothFormsUpdateTheTrayAndBadUpdatesLeaveItAlone) {
  const std::string prefix = "invalid args `update` for command `activity_island_update`: ";
  struct Case {
    json update;
    std::string answer;
  };
  const std::vector<Case> cases{
      {{{"running", 0}, {"pending", 0}, {"tooltip", "t"}, {"runningLabel", "r"}, {"pendingLabel", "p"}, {"x", 1}},
       "null"},
      {json::array({2, 0, "a", "b", "c"}), "null"},
      {{{"running", 0}, {"pending", 0}, {"runningLabel", "r"}, {"pendingLabel", "p"}},
       prefix + "missing field `tooltip`"},
      {json::array({2, 0, "a", "b"}), prefix + "invalid length 4, expected struct IslandTrayUpdate with 5 elements"},
      {json::array({-1, 0, "a", "b", "c"}), ""},
      {json::array({1.5, 0, "a", "b", "c"}), ""},
      {json::array({4294967296LL, 0, "a", "b", "c"}), ""},
      {json::array({1, 0, 7, "b", "c"}), prefix + "invalid type: integer `7`, expected a string"},
  };
  std::size_t accepted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.update.dump());
    const std::string answer = run({{"update", c.update}}, shell);
    if (c.answer == "null") {
      EXPECT_EQ(answer, "null");
      ++accepted;
    } else if (c.answer.empty()) {
      EXPECT_TRUE(answer.starts_with(prefix)) << answer;  // the number reader's own text
    } else {
      EXPECT_EQ(answer, c.answer);
    }
    EXPECT_EQ(shell->updates.size(), accepted);
  }
  EXPECT_EQ(shell->updates.back(), (IslandTrayUpdate{2, 0, "a", "b", "c"}));
  EXPECT_EQ(run(json::object(), shell), prefix + "command activity_island_update missing required key update");
}

TEST_F(IslandCommand, WithoutATrayTheAnswerIsNullAndATrayFailureIsTheShellsText) {
  const json update{{"update", json::array({1, 1, "t", "r", "p"})}};
  EXPECT_EQ(run(update, nullptr), "null");
  shell->fail_with = "menu could not be built";
  EXPECT_EQ(run(update, shell), "menu could not be built");
}

}  // namespace
}  // namespace vel::commands
