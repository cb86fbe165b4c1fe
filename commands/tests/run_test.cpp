// run_command: the one way every caller runs a command by name.
#include "vel/commands/run.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "vel/core_client/core_client.hpp"
#include "vel/commands/runner.hpp"
#include "vel/testing/support.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;

// A window shell whose file dialog throws instead of answering.
class ThrowingShell : public ShellHandle {
 public:
  std::expected<void, std::string> update_island(const IslandTrayUpdate&) override { return {}; }
  // Throws on the caller's own stack and drops the callback uncalled, so the command can end only
  // if the exception is caught and turned into an error.
  void pick_files(std::function<void(PickedFiles)>) override { throw std::runtime_error("dialog exploded"); }
};

// The folder is declared before the client that keeps its data there, so it is built first and
// removed last.
struct RunCommand : ::testing::Test {
  vel::testing::TempDir dir;
  CoreClient client = *core_client_new({"http://127.0.0.1:9", "ws://127.0.0.1:9", dir / "data", "en-US"});

  // The result as the page reads it: the value's JSON, or the error's text.
  std::string run(const std::string& name, Payload payload, CommandContext ctx) {
    std::string out;
    // The lambda captures everything by reference. That holds because the name, payload, context
    // and `out` all belong to this call, which reads `out` only after run_coro has returned.
    vel::testing::run_coro([&]() -> boost::asio::awaitable<void> {
      auto r = co_await run_command(name, payload, ctx);
      out = r ? r->dump() : r.error().display();
    });
    return out;
  }
};

TEST_F(RunCommand, AnswersEveryKindOfCallWithItsText) {
  // Unknown names are echoed unchanged, so the blank in "core_version " shows as two spaces before
  // "not found". A bytes payload fails only when a command asks for a key, and then even for an
  // optional one; list_conversations reads no key and answers normally.
  const struct {
    const char* what;
    std::string name;
    Payload payload;
    std::shared_ptr<ShellHandle> shell;
    std::string_view preset_name;  // what the caller's context said the command was
    std::string answer;
  } cases[] = {
      {"unknown name", "no_such_command", Json::object(), nullptr, {}, "Command no_such_command not found"},
      {"a name in another case", "Core_version", Json::object(), nullptr, {}, "Command Core_version not found"},
      {"a name with a blank", "core_version ", Json::object(), nullptr, {}, "Command core_version  not found"},
      {"bytes to a command that reads keys", "messages_for_page", BytesPayload{{1, 2}}, nullptr, {},
       "invalid args `conversationId` for command `messages_for_page`: command messages_for_page expected a value for "
       "key conversationId but the IPC call used a bytes payload"},
      {"bytes to a command whose first key is optional", "create_conversation", BytesPayload{}, nullptr, {},
       "invalid args `title` for command `create_conversation`: command create_conversation expected a value for key "
       "title but the IPC call used a bytes payload"},
      {"bytes to a command that reads none", "list_conversations", BytesPayload{{0xff}}, nullptr, {}, "[]"},
      {"a command that throws", "pick_chat_files", Json::object(), std::make_shared<ThrowingShell>(), {},
       "internal error: command threw: dialog exploded"},
      {"an argument error names the command run", "rename_conversation", Json{{"id", 5}, {"title", "t"}}, nullptr,
       "get_conversation",
       "invalid args `id` for command `rename_conversation`: invalid type: integer `5`, expected a string"},
      {"a missing key names the command run", "messages_for", Json::object(), nullptr, {},
       "invalid args `conversationId` for command `messages_for`: command messages_for missing required key "
       "conversationId"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CommandContext ctx{client, nullptr, c.shell};
    // The context arrives with a name that may be wrong. In the rename_conversation case it says
    // get_conversation, yet the error must name rename_conversation, so run_command has to replace
    // what the caller put here.
    ctx.command = c.preset_name;
    EXPECT_EQ(run(c.name, c.payload, ctx), c.answer);
  }
}

// Every command names itself when its first key is missing: no command carries a name of its
// own that could differ from the table's.
TEST_F(RunCommand, EachCommandsArgumentErrorsCarryItsTableName) {
  int checked = 0;
  for (const Command& c : command_table()) {
    const ListedCommand* listed = find_listed(c.name);
    ASSERT_NE(listed, nullptr);
    const auto keys = arg_keys(*listed);
    // An empty object provokes the missing-key error only where the first key is required.
    // Commands without keys, or with an optional first key, would go on and really run, so they
    // are skipped.
    if (keys.empty() || keys.front().optional) continue;
    SCOPED_TRACE(std::string(c.name));
    const std::string name(c.name);
    const std::string key(keys.front().name);
    const std::string expected =
        "invalid args `" + key + "` for command `" + name + "`: command " + name + " missing required key " + key;
    // Synchronous commands go through run_here and the others through run_command, so both ways of
    // running have to put the table's name into the error.
    if (c.synchronous()) {
      const CommandResult r = run_here(name, Json::object(), CommandContext{client, nullptr});
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().display(), expected);
    } else {
      EXPECT_EQ(run(name, Json::object(), CommandContext{client, nullptr}), expected);
    }
    ++checked;
  }
  // Guards against a loop that skips nearly everything and so passes without having checked much.
  EXPECT_GT(checked, 20);
}

TEST(CallJson, TextThatIsNotOneJsonValueIsRefusedWithTheName) {
  EXPECT_EQ(read_call_json("get_conversation", R"({"id":"a"})"), Json({{"id", "a"}}));
  // An object that is opened and not closed. Only the start of the message is compared, because
  // what follows the colon is the detail of the parse failure.
  const auto bad = read_call_json("get_conversation", "{");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().display().starts_with("invalid JSON args for command `get_conversation`: "))
      << bad.error();
}

}  // namespace
}  // namespace vel::commands
