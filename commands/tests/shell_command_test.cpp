// The commands that reach the window shell (the tray's activity island, the file dialog), with
// stand-ins for the shell.
#include <gtest/gtest.h>

#include <thread>

#include "vel/client/config.hpp"
#include "vel/commands/registry.hpp"
#include "vel/commands/run.hpp"
#include "vel/testing/support.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;

// Keeps the updates it accepts. With fail_with set it returns that text as the error and records
// nothing.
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
  std::string run(Json args, std::shared_ptr<ShellHandle> with_shell) {
    const Command* c = find_command("activity_island_update");
    EXPECT_NE(c, nullptr);
    EXPECT_TRUE(c->synchronous());
    std::string out;
    vel::testing::run_coro([&]() -> boost::asio::awaitable<void> {
      CommandContext ctx{client, nullptr, with_shell};  // named: no temporary across the co_await (g++ 12)
      auto r = co_await run_command(std::string(c->name), args, std::move(ctx));
      out = r ? r->dump() : r.error().display();
    });
    return out;
  }
};

TEST_F(IslandCommand, BothFormsUpdateTheTrayAndBadUpdatesLeaveItAlone) {
  const std::string prefix = "invalid args `update` for command `activity_island_update`: ";
  struct Case {
    Json update;
    // "null" means the update is accepted, an empty string means that only the prefix of the error
    // is checked, and anything else is the whole error text.
    std::string answer;
  };
  // An update may be an object, where the extra key "x" is ignored, or an array read by position:
  // running, pending, tooltip, runningLabel, pendingLabel. Both need all five values. The counts
  // refuse a negative number, a fraction and 4294967296, which is 2^32 and so one more than an
  // unsigned 32-bit number can hold.
  const std::vector<Case> cases{
      {{{"running", 0}, {"pending", 0}, {"tooltip", "t"}, {"runningLabel", "r"}, {"pendingLabel", "p"}, {"x", 1}},
       "null"},
      {Json::array({2, 0, "a", "b", "c"}), "null"},
      {{{"running", 0}, {"pending", 0}, {"runningLabel", "r"}, {"pendingLabel", "p"}},
       prefix + "missing field `tooltip`"},
      {Json::array({2, 0, "a", "b"}), prefix + "invalid length 4, expected struct IslandTrayUpdate with 5 elements"},
      {Json::array({-1, 0, "a", "b", "c"}), ""},
      {Json::array({1.5, 0, "a", "b", "c"}), ""},
      {Json::array({4294967296LL, 0, "a", "b", "c"}), ""},
      {Json::array({1, 0, 7, "b", "c"}), prefix + "invalid type: integer `7`, expected a string"},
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
    // Checked after every case, so a refused update that still reached the shell is caught at the
    // case that caused it.
    EXPECT_EQ(shell->updates.size(), accepted);
  }
  // The array form was the second and last one accepted. The refused cases after it must not have
  // replaced it, and its values must have landed in the right fields.
  EXPECT_EQ(shell->updates.back(), (IslandTrayUpdate{2, 0, "a", "b", "c"}));
  EXPECT_EQ(run(Json::object(), shell), prefix + "command activity_island_update missing required key update");
}

TEST_F(IslandCommand, WithoutATrayTheAnswerIsNullAndATrayFailureIsTheShellsText) {
  const Json update{{"update", Json::array({1, 1, "t", "r", "p"})}};
  // Having no tray is not an error: the command answers as if the update had been shown.
  EXPECT_EQ(run(update, nullptr), "null");
  shell->fail_with = "menu could not be built";
  // The shell's text comes through as it is, without the "internal error: " that a failed file
  // dialog gets.
  EXPECT_EQ(run(update, shell), "menu could not be built");
}

// The attach-files dialog, answered by a stand-in shell from another thread as the real one
// answers from the GTK thread.
struct DialogShell : ShellHandle {
  // Either the chosen paths, where an empty list means the user cancelled, or the text of a dialog
  // failure.
  PickedFiles answer;
  explicit DialogShell(PickedFiles a) : answer(std::move(a)) {}
  std::expected<void, std::string> update_island(const IslandTrayUpdate&) override { return {}; }
  void pick_files(std::function<void(PickedFiles)> done) override {
    // The thread owns the callback and a copy of the answer, so it needs nothing from this object
    // after pick_files returns. It is detached, and the callback may run before or after that
    // return; the command has to cope with both.
    std::thread([done = std::move(done), a = answer] { done(a); }).detach();
  }
};

TEST(PickChatFiles, KeepsTheAcceptedFilesInOrderAndReportsADialogFailure) {
  vel::testing::TempDir dir;
  CoreClient client = *core_client_new({"http://127.0.0.1:9", "ws://127.0.0.1:9", dir / "data", "en-US"});
  // One byte goes into each file except empty.md, which is where the sizeBytes of 1 in the
  // expected answer comes from.
  for (const char* name : {"b.txt", "run.BAT", "a.PNG", "empty.md"}) {
    vel::testing::write_file(dir / name, std::string_view(name) == "empty.md" ? "" : "x");
  }
  const auto p = [&](const char* name) { return (dir / name).string(); };
  struct Case {
    const char* what;
    std::shared_ptr<ShellHandle> shell;
    std::string answer;
  };
  // run.BAT is dropped for its type, whatever the case of its extension, and empty.md for having
  // no content. The other two keep the order in which they were picked, b.txt before a.PNG, and
  // are not sorted by name. A cancelled dialog is an empty list, while a missing window is an
  // error.
  const std::vector<Case> cases{
      {"three picked, two refused",
       std::make_shared<DialogShell>(std::vector<std::string>{p("b.txt"), p("run.BAT"), p("a.PNG"), p("empty.md")}),
       Json::array({{{"path", p("b.txt")}, {"fileName", "b.txt"}, {"mimeType", "text/plain"}, {"sizeBytes", 1},
                     {"isImage", false}},
                    {{"path", p("a.PNG")}, {"fileName", "a.PNG"}, {"mimeType", "image/png"}, {"sizeBytes", 1},
                     {"isImage", true}}})
           .dump()},
      {"cancelled", std::make_shared<DialogShell>(std::vector<std::string>{}), "[]"},
      {"no dialog", std::make_shared<DialogShell>(std::unexpected(std::string("no display"))),
       "internal error: file dialog: no display"},
      {"no window at all", nullptr, "internal error: file dialog: no window in this process"},
  };
  const Command* c = find_command("pick_chat_files");
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->synchronous());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string out;
    vel::testing::run_coro([&]() -> boost::asio::awaitable<void> {
      CommandContext ctx{client, nullptr, k.shell};
      auto r = co_await run_command(std::string(c->name), Json::object(), std::move(ctx));
      out = r ? r->dump() : r.error().display();
    });
    // nlohmann writes the object keys of `answer` sorted; compare as JSON where it is JSON.
    auto got = Json::parse(out, nullptr, false);
    auto want = Json::parse(k.answer, nullptr, false);
    // Parsing with exceptions turned off gives a discarded value for text such as "internal error:
    // ...". If either side is not JSON the raw texts are compared, so an error in place of a list
    // still fails.
    if (!got.is_discarded() && !want.is_discarded()) {
      EXPECT_EQ(got, want) << out;
    } else {
      EXPECT_EQ(out, k.answer);
    }
  }
}

}  // namespace
}  // namespace vel::commands
