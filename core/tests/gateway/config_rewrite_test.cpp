// The token-auth rewrite and the session-isolation bootstrap of openclaw.json, on real files.
#include "vel/gateway/config/config_rewrite.hpp"

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gateway_env.hpp"
#include "json_text.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/session_isolation.hpp"

namespace vel::gateway {
namespace {

using Json = nlohmann::json;
using testing::GatewayEnv;
namespace fs = std::filesystem;

using vel::testing::write_file;

// Tests the two operations that edit openclaw.json: the rewrite that sets local mode with token
// auth, and the migration that sets up session isolation without adding a token. Apart from the
// token generator and the in-memory edit, the tests run on real files in a GatewayEnv, writing a
// config, running an operation, then checking its text, permission bits and sometimes its inode.
// Both operations must leave a file they refuse exactly as it was, and must settle, so that a
// further run changes nothing. They also share one lock, which a threaded test holds to show that
// both wait for it.
mode_t file_mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// A file put in place of another has its own inode number, so an equal number before and after
// shows that the file was not replaced, which equal text alone cannot show.
ino_t inode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_ino;
}

// regex_match must cover the whole string, so exactly 64 lower-case hex digits pass, with no
// blanks around them.
bool is_hex_token(const std::string& s) { return std::regex_match(s, std::regex("[0-9a-f]{64}")); }

TEST(GenerateGatewayToken, IsFreshLowerCaseHex) {
  auto a = generate_gateway_token();
  auto b = generate_gateway_token();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(is_hex_token(*a)) << *a;
  EXPECT_NE(*a, *b);
}

TEST(ApplyLocalGatewayConfig, SetsLocalTokenAuthAndIsolation) {
  // Every value that must change starts out wrong here: remote mode, password auth and an old
  // token. The port is there to show that unrelated settings survive.
  Json doc = j(R"({"gateway":{"mode":"remote","port":1,"auth":{"mode":"password","password":"p","token":"old"}},
                   "channels":{"dingtalk":{"robotCode":"r"}},"agents":{"list":[{"id":"main"}]}})");
  ASSERT_TRUE(apply_local_gateway_config(doc, "tok", fs::path("/s")));
  // Comparing the whole gateway object also proves that the old password is gone, not merely
  // unused.
  EXPECT_EQ(doc["gateway"], j(R"({"mode":"local","port":1,"auth":{"mode":"token","token":"tok"},
                                  "reload":{"deferralTimeoutMs":0}})"));
  EXPECT_TRUE(session_isolation_in_place(doc));
  EXPECT_EQ(doc["channels"], j(R"({"dingtalk":{}})"));  // both edits in one pass
  EXPECT_EQ(doc["agents"], j(R"({"list":[{"id":"main","default":true,"workspace":"/s/workspace/main"}]})"));

  // A gateway that is not an object is replaced by one instead of failing the edit.
  Json gateway_string = j(R"({"gateway":"local"})");
  ASSERT_TRUE(apply_local_gateway_config(gateway_string, "t", std::nullopt));
  EXPECT_EQ(gateway_string["gateway"]["auth"], j(R"({"mode":"token","token":"t"})"));
  EXPECT_FALSE(gateway_string.contains("agents"));  // no state folder, no main-agent fix

  Json array = j("[1]");
  auto refused = apply_local_gateway_config(array, "t", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::internal("openclaw.json root is not an object"));
  // A refused edit must leave the caller's document as it was.
  EXPECT_EQ(array, j("[1]"));
}

TEST(WriteLocalGatewayConfig, CreatesAMissingFilePrivately) {
  GatewayEnv env;
  ASSERT_TRUE(write_local_gateway_config());

  EXPECT_EQ(file_mode(env.config()), 0600u);
  const std::string text = env.config_text();
  const Json doc = Json::parse(text);
  // The token is random, so it is read back and put into the expected document before the texts
  // are compared.
  const std::string token = doc["gateway"]["auth"]["token"];
  EXPECT_TRUE(is_hex_token(token)) << token;
  Json expected = j(R"({
    "agents": {"list": []},
    "gateway": {"auth": {"mode": "token", "token": "TOKEN"}, "mode": "local", "reload": {"deferralTimeoutMs": 0}},
    "session": {"dmScope": "per-channel-peer", "reset": {"idleMinutes": 5256000, "mode": "idle"}}
  })");
  expected["gateway"]["auth"]["token"] = token;
  EXPECT_EQ(text, expected.dump(2));  // sorted keys, two-space indent
  // Reads the file back through the functions that look up auth, so the writer and the readers
  // must agree on where the token is stored.
  EXPECT_TRUE(local_gateway_unauthenticated() == false);
  EXPECT_EQ(config_gateway_token(), token);
}

TEST(WriteLocalGatewayConfig, KeepsAnExistingTokenTrimmedAndMakesTheFilePrivate) {
  GatewayEnv env;
  // The padded token must come back trimmed, and allowTailscale must go, because auth is rebuilt
  // with only mode and token. The z object is unrelated data that has to survive.
  env.write_config(R"({"gateway":{"mode":"local","auth":{"token":"  keep-me  ","allowTailscale":true}},"z":{"b":1,"a":2}})");
  ::chmod(env.config().c_str(), 0640);

  ASSERT_TRUE(write_local_gateway_config());
  Json doc = env.config_json();
  EXPECT_EQ(doc["gateway"]["auth"], j(R"({"mode":"token","token":"keep-me"})"));
  // Object equality in nlohmann::json ignores the order of keys, so this checks the values only.
  EXPECT_EQ(doc["z"], j(R"({"a":2,"b":1})"));
  EXPECT_EQ(file_mode(env.config()), 0600u);  // it holds the token: never readable by the group

  const std::string first = env.config_text();
  ASSERT_TRUE(write_local_gateway_config());
  EXPECT_EQ(env.config_text(), first);  // a second run keeps the same token and text
}

TEST(WriteLocalGatewayConfig, BlankTokenIsReplacedAndBlankFileStartsEmpty) {
  // The gateway takes a blank token for a missing one: it would make a throw-away token at
  // each start, and refuse ours.
  GatewayEnv env;
  for (const char* blank : {R"({"gateway":{"mode":"local","auth":{"token":"   "}}})",
                            R"({"gateway":{"mode":"local","auth":{"mode":"token","token":""}}})"}) {
    SCOPED_TRACE(blank);
    env.write_config(blank);
    // Makes sure the blank token counts as unauthenticated beforehand; otherwise the same check
    // after the rewrite would prove nothing.
    ASSERT_TRUE(local_gateway_unauthenticated());
    ASSERT_TRUE(write_local_gateway_config());
    const std::string token = env.config_json()["gateway"]["auth"]["token"];
    EXPECT_TRUE(is_hex_token(token)) << token;
    EXPECT_FALSE(local_gateway_unauthenticated());
    EXPECT_EQ(config_gateway_token(), token);
  }

  // A file holding only white space is treated as an empty document, not as a parse error.
  env.write_config("  \n");
  ASSERT_TRUE(write_local_gateway_config());
  EXPECT_TRUE(is_hex_token(env.config_json()["gateway"]["auth"]["token"]));
}

TEST(WriteLocalGatewayConfig, AcceptsAByteOrderMark) {
  GatewayEnv env;
  // The mark's three bytes come before the brace. The rewrite has to read past them and, as
  // checked below, not write them back.
  env.write_config("\xEF\xBB\xBF{\"gateway\":{\"mode\":\"local\"}}");
  ASSERT_TRUE(local_gateway_unauthenticated());
  ASSERT_TRUE(write_local_gateway_config());
  EXPECT_FALSE(env.config_text().starts_with("\xEF"));
  EXPECT_FALSE(local_gateway_unauthenticated());
}

TEST(WriteLocalGatewayConfig, LeavesFilesItCannotReadOrKeepAlone) {
  GatewayEnv env;
  // Taken from the function that builds the error, so the test does not repeat its wording.
  const std::string has_comments = config_has_comments_error(env.config()).display();
  struct Case {
    std::string name;
    std::string text;
    std::string error_prefix;
  };
  // The comments error is for text that would parse once comments and trailing commas are blanked
  // out. {gateway: {}} is still not JSON after that, its key being unquoted, so it gets the parse
  // error instead.
  const Case cases[] = {
      {"comments", "// mine\n{\"gateway\":{}}", has_comments},
      {"trailing comma", "\xEF\xBB\xBF{\"gateway\":{\"mode\":\"local\"},}", has_comments},
      {"not JSON even without comments", "// mine\n{gateway: {}}", "internal error: parse openclaw.json: "},
      {"not JSON", "gateway: local", "internal error: parse openclaw.json: "},
      {"root array", R"([{"gateway":{}}])", "internal error: openclaw.json root is not an object"},
      {"not UTF-8", "{\"a\":\"\xff\"}", "internal error: read openclaw.json: not UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.write_config(c.text);
    auto done = write_local_gateway_config();
    ASSERT_FALSE(done);
    // Only the start is compared, because a parse error goes on with the parser's own details.
    EXPECT_TRUE(done.error().display().starts_with(c.error_prefix)) << done.error();
    EXPECT_EQ(env.config_text(), c.text);

    auto migrated = migrate_local_gateway_config();
    // The one row where the two operations differ: the rewrite refuses an array, while the
    // migration succeeds and reports no change.
    if (c.name == "root array") {
      ASSERT_TRUE(migrated) << migrated.error();  // the bootstrap has nothing to edit there
      EXPECT_FALSE(migrated->changed);
    } else {
      ASSERT_FALSE(migrated);
      EXPECT_TRUE(migrated.error().display().starts_with(c.error_prefix)) << migrated.error();
    }
    EXPECT_EQ(env.config_text(), c.text);
  }
}

TEST(WriteLocalGatewayConfig, FailsWithoutHome) {
  GatewayEnv env;
  // With HOME unset both operations must return the error before they create anything.
  vel::testing::ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(write_local_gateway_config().error(), CoreError::internal("HOME is not set"));
  EXPECT_EQ(migrate_local_gateway_config().error(), CoreError::internal("HOME is not set"));
  EXPECT_FALSE(fs::exists(env.config()));
}

TEST(WriteLocalGatewayConfig, RewritesWaitForTheConfigLock) {
  // Every read-edit-write of openclaw.json runs under the one config lock, so that a
  // rewrite never works from a document another rewrite is about to replace.
  GatewayEnv env;
  std::unique_lock held(openclaw_config_mutex());
  VoidResult written;
  Result<ConfigMigration> migrated = ConfigMigration{};
  std::thread writer([&] { written = write_local_gateway_config(); });
  std::thread migrator([&] { migrated = migrate_local_gateway_config(); });
  // Gives both threads time to reach the lock. A slow start cannot fail the test, since the file
  // is then missing as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(env.config()));  // both are waiting
  // Has to come before the joins, because both threads are blocked on this lock and joining them
  // first would hang.
  held.unlock();
  writer.join();
  migrator.join();
  ASSERT_TRUE(written) << written.error();
  ASSERT_TRUE(migrated) << migrated.error();
  // Read after both joins, and the same for either order: the rewrite also sets up isolation, and
  // the migration leaves an existing token alone.
  const Json doc = env.config_json();
  EXPECT_TRUE(session_isolation_in_place(doc));
  EXPECT_TRUE(is_hex_token(doc["gateway"]["auth"]["token"]));  // whichever ran second kept the token
}

TEST(MigrateLocalGatewayConfig, CreatesAMissingFileThenLeavesItUntouched) {
  GatewayEnv env;
  auto first = migrate_local_gateway_config();
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->changed);
  // A missing file is reported as an empty object, so a caller can compare before and after
  // without a special case.
  EXPECT_EQ(first->previous, Json::object());
  EXPECT_EQ(file_mode(env.config()), 0600u);
  Json doc = env.config_json();
  EXPECT_TRUE(session_isolation_in_place(doc));
  EXPECT_FALSE(doc["gateway"].contains("auth"));  // the bootstrap adds no token
  EXPECT_EQ(doc["agents"], j(R"({"list":[]})"));

  const ino_t written = inode(env.config());
  const std::string text = env.config_text();
  auto second = migrate_local_gateway_config();
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->changed);
  EXPECT_EQ(second->previous, doc);
  EXPECT_EQ(inode(env.config()), written);  // not even rewritten with the same text
  EXPECT_EQ(env.config_text(), text);
}

TEST(MigrateLocalGatewayConfig, ChangesSessionSettingsFirstAndLegacyKeysNext) {
  GatewayEnv env;
  // Needs two edits, a new dmScope and the removal of robotCode, and one run makes only one of
  // them.
  const char* original = R"({"channels":{"dingtalk":{"robotCode":"r","clientId":"c"}},"session":{"dmScope":"main"}})";
  env.write_config(original);

  auto first = migrate_local_gateway_config();
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->changed);
  EXPECT_EQ(first->previous, j(original));
  EXPECT_EQ(env.config_json()["session"]["dmScope"], "per-channel-peer");
  // The old key is still there after the first run; the second run removes it, and the third finds
  // nothing left to do.
  EXPECT_EQ(env.config_json()["channels"]["dingtalk"]["robotCode"], "r");

  auto second = migrate_local_gateway_config();
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->changed);
  EXPECT_EQ(env.config_json()["channels"]["dingtalk"], j(R"({"clientId":"c"})"));

  auto third = migrate_local_gateway_config();
  ASSERT_TRUE(third) << third.error();
  EXPECT_FALSE(third->changed);
}

// The bootstrap refuses a file with comments only when it has something to change there.
TEST(MigrateLocalGatewayConfig, KeepsACommentedFileThatNeedsNoEdit) {
  GatewayEnv env;
  // Lets the migration write a file it is content with, so that the comment and comma added next
  // are the only things out of the ordinary.
  ASSERT_TRUE(migrate_local_gateway_config());
  std::string text = env.config_text();
  // The comment goes just inside the first brace and the comma just before the last one, so the
  // text parses again once both are blanked out.
  text.insert(text.find('{') + 1, "\n  // set up by hand\n");
  text.insert(text.rfind('}'), ",");  // a trailing comma after the last member
  env.write_config(text);

  auto kept = migrate_local_gateway_config();
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_FALSE(kept->changed);
  EXPECT_EQ(kept->previous, Json::parse(blank_comments_and_trailing_commas(text)));
  EXPECT_EQ(env.config_text(), text);
}

TEST(MigrateLocalGatewayConfig, MainAgentFixAndMemoryCopyCountAndRun) {
  GatewayEnv env;
  // The gateway and session parts already hold the values the migration would set, so a reported
  // change can only come from the main agent's entry.
  Json doc = j(R"({"gateway":{"reload":{"deferralTimeoutMs":0}},
                   "session":{"dmScope":"per-channel-peer","reset":{"mode":"idle","idleMinutes":5256000}},
                   "agents":{"list":[{"id":"main"}]}})");
  env.write_config(doc.dump());
  // The memory file starts in workspace-main, while the fixed entry points to workspace/main.
  // Without the copy the agent's new folder would lack its earlier notes.
  write_file(env.state() / "workspace-main" / "MEMORY.md", "remember");

  auto done = migrate_local_gateway_config();
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->changed);
  EXPECT_EQ(env.config_json()["agents"]["list"][0]["workspace"], (env.state() / "workspace" / "main").string());
  EXPECT_EQ(vel::testing::read_file(env.state() / "workspace" / "main" / "MEMORY.md"), "remember");
}

}  // namespace
}  // namespace vel::gateway
