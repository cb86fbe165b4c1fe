// The build_velmora_provider command as the page calls it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vel/auth/provider.hpp"
#include "vel/core_client/core_client.hpp"
#include "vel/commands/registry.hpp"
#include "vel/commands/run.hpp"
#include "vel/testing/support.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;

// Each test gets its own client over a fresh scratch folder. The folder has to stay declared above
// the client: members are built in this order, so the client's data path can use it, and destroyed
// in reverse, so the client is gone before the folder.
struct ProviderCommand : ::testing::Test {
  vel::testing::TempDir dir;
  CoreClient client = *core_client_new({"http://127.0.0.1:9", "ws://127.0.0.1:9", dir / "data", "en-US"});

  // The answer as the page gets it: the value's JSON, or the error text.
  std::string run(const Json& args) {
    const Command* c = find_command("build_velmora_provider");
    EXPECT_NE(c, nullptr);
    // EXPECT_NE only records the failure and goes on, so this return keeps a null command from
    // being dereferenced below.
    if (!c) return {};
    EXPECT_TRUE(c->synchronous());
    std::string out;
    vel::testing::run_coro([&]() -> boost::asio::awaitable<void> {
      CommandContext ctx{client, nullptr};  // named: no temporary across the co_await (g++ 12)
      auto r = co_await run_command(std::string(c->name), args, std::move(ctx));
      out = r ? r->dump() : r.error().display();
    });
    return out;
  }
};

TEST_F(ProviderCommand, AnswersTheEntryWithSortedKeysAndNumbersAsWritten) {
  const std::vector<std::string> ids{"deepseek-v4-flash", "Acme"};
  // The key "unused" must be ignored: the answer has to equal a direct call that is given only the
  // key and the ids.
  const std::string answer = run({{"apiKey", "sk-page"}, {"modelIds", ids}, {"unused", 1}});
  EXPECT_EQ(answer, auth::build_velmora_provider("sk-page", ids).dump());
  // Keys in alphabetical order put api, apiKey and baseUrl first. The prefix stops at the opening
  // quote of baseUrl's value, so the address itself is not fixed here.
  EXPECT_TRUE(answer.starts_with(R"({"api":"openai-completions","apiKey":"sk-page","baseUrl":")")) << answer;
  // The price must appear with just these digits, neither rounded nor padded by the conversion to
  // text.
  EXPECT_NE(answer.find(R"("cacheRead":0.0028,)"), std::string::npos) << answer;
  // An empty key and an empty list count as given: they yield an entry, not an argument error.
  EXPECT_EQ(run({{"apiKey", ""}, {"modelIds", Json::array()}}),
            auth::build_velmora_provider("", std::vector<std::string>{}).dump());
}

TEST_F(ProviderCommand, RejectsMissingOrMistypedArguments) {
  struct Case {
    Json args;
    std::string answer;
  };
  // apiKey is read before modelIds, and each case expects the text for the first argument that
  // fails. Null differs from absent: it is an invalid type, not a missing key. The last case
  // passes the arguments by position in an array, which is answered as if apiKey were missing.
  const std::vector<Case> cases{
      {{{"modelIds", {"a"}}},
       "invalid args `apiKey` for command `build_velmora_provider`: command build_velmora_provider missing required key apiKey"},
      {{{"apiKey", nullptr}, {"modelIds", {"a"}}},
       "invalid args `apiKey` for command `build_velmora_provider`: invalid type: null, expected a string"},
      {{{"apiKey", "k"}},
       "invalid args `modelIds` for command `build_velmora_provider`: command build_velmora_provider missing required key modelIds"},
      {{{"apiKey", "k"}, {"modelIds", nullptr}},
       "invalid args `modelIds` for command `build_velmora_provider`: invalid type: null, expected a sequence"},
      {{{"apiKey", "k"}, {"modelIds", "a"}},
       "invalid args `modelIds` for command `build_velmora_provider`: invalid type: string \"a\", expected a sequence"},
      {{{"apiKey", "k"}, {"modelIds", {"a", 1}}},
       "invalid args `modelIds` for command `build_velmora_provider`: invalid type: integer `1`, expected a string"},
      {Json::array({"k", {"a"}}),
       "invalid args `apiKey` for command `build_velmora_provider`: command build_velmora_provider missing required key apiKey"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(run(c.args), c.answer);
  }
}

}  // namespace
}  // namespace vel::commands
