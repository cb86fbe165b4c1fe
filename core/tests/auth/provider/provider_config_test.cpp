// The provider writer on real files: what it puts into openclaw.json, what it keeps, and the
// files it refuses to touch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vel/auth/profile.hpp"
#include "vel/auth/provider.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/provider_config.hpp"
#include "vel/gateway/config/state_dir.hpp"
#include "vel/testing/support.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Ids = std::vector<std::string>;

// A scratch home and state folder, with openclaw.json at OPENCLAW_CONFIG_PATH in a folder
// that does not exist yet.
class ProviderConfigFile : public ::testing::Test {
 protected:
  // Must stay the first member: the initializers below use its path, and members are built in the
  // order they are declared. They are destroyed in reverse, so the folder outlives the environment
  // guards.
  vel::testing::TempDir tmp_;
  // The pointer comes from a temporary path that is gone once this member is initialised, so it is
  // only good during the constructor call. The same holds for the other paths below.
  vel::testing::ScopedEnv home_{"HOME", (tmp_.path() / "home").c_str()};
  vel::testing::ScopedEnv state_{"OPENCLAW_STATE_DIR", (tmp_.path() / "state").c_str()};
  vel::testing::ScopedEnv openclaw_home_{"OPENCLAW_HOME", nullptr};
  vel::testing::ScopedEnv config_env_{"OPENCLAW_CONFIG_PATH", (tmp_.path() / "cfg" / "openclaw.json").c_str()};

  // Has to name the same path as `config_env_`, or the tests would look at a file the writer does
  // not write.
  fs::path config() const { return tmp_.path() / "cfg" / "openclaw.json"; }
  // Creates the folder first, because the fixture starts without one and `reset` removes it again.
  void write(const std::string& text) const {
    fs::create_directories(config().parent_path());
    vel::testing::write_file(config(), text);
  }
  std::string text() const { return vel::testing::read_file(config()); }
  // Removes the folder along with the file, so that a case without a file also starts without a
  // folder. `remove_all` does not fail when there is nothing to remove.
  void reset() const { fs::remove_all(config().parent_path()); }
  // An entry with a fixed key, so a test can recognise it in the file by the text sk-test.
  static Json entry(const Ids& ids) { return auth::build_velmora_provider("sk-test", ids); }
};

TEST_F(ProviderConfigFile, FixtureProfileWritesTheGoldenFileWithOwnerOnlyMode) {
  auto profile = auth::parse_profile_body(vel::testing::read_file(VEL_PROVIDER_FIXTURE_DIR "/profile.json"));
  ASSERT_TRUE(profile) << profile.error();
  auto provider = auth::provider_from_profile(*profile);
  // The chooser returns nothing for a profile without keys, so the entry is checked before it is
  // dereferenced.
  ASSERT_TRUE(provider);

  ASSERT_TRUE(write_provider_config(*provider));
  const std::string golden = vel::testing::read_file(VEL_PROVIDER_GOLDEN_DIR "/openclaw_from_fixture.json");
  EXPECT_EQ(text(), golden);
  struct stat st{};
  ASSERT_EQ(::stat(config().c_str(), &st), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so a regular file's mode
  // 0100600 compares as 0600 and a stray special bit would fail the test.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A second run with the same entry writes the same bytes again.
  ASSERT_TRUE(write_provider_config(*provider));
  EXPECT_EQ(text(), golden);
  // Counts what is in the folder: only openclaw.json may be there, so a leftover file beside it
  // would make the count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(config().parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST_F(ProviderConfigFile, FillsAgentDefaultsOnlyWhereTheyAreMissing) {
  // A marker, not a value to find: it says that the pointer must lead nowhere. It is an object no
  // case expects as real content, so it cannot be confused with one.
  const Json absent = Json::object({{"<absent>", true}});
  struct Case {
    std::string name;
    std::optional<std::string> file;  // none: no file
    Json entry;
    std::vector<std::pair<std::string, Json>> expect;  // JSON pointer -> value, or `absent`
  };
  // The order matters: the default model comes from the first id, glm-5.1, which takes text only,
  // and the image model from the first id that takes images, gpt-5.5.
  const Ids text_then_image{"glm-5.1", "gpt-5.5"};
  // Of these three ids the first becomes the primary image model and the second its fallback. The
  // third is not expected among the fallbacks.
  const Ids images{"gpt-5.5", "qwen3.6-plus", "kimi-k2.6"};
  // Serves as both the file content and the expected value, so the case also shows that the
  // fallbacks stay with a primary that is kept.
  const Json kept_model = {{"primary", "openai/gpt-4o"}, {"fallbacks", {"x/y"}}};
  const std::vector<Case> cases{
      {"no file", std::nullopt, entry(text_then_image),
       {{"/agents/defaults/model", "velmora/glm-5.1"},
        {"/agents/defaults/imageModel", {{"primary", "velmora/gpt-5.5"}}},
        {"/agents/defaults/models", {{"velmora/*", Json::object()}}},
        {"/models/providers/velmora", entry(text_then_image)}}},
      {"blank file", " \n\t ", entry(text_then_image), {{"/agents/defaults/model", "velmora/glm-5.1"}}},
      {"primary of another provider", Json{{"agents", {{"defaults", {{"model", kept_model}}}}}}.dump(),
       entry(text_then_image), {{"/agents/defaults/model", kept_model}}},
      {"model text", R"({"agents": {"defaults": {"model": "openai/gpt-4o"}}})", entry(text_then_image),
       {{"/agents/defaults/model", "openai/gpt-4o"}}},
      {"blank primary", R"({"agents": {"defaults": {"model": {"primary": "  ", "fallbacks": []}}}})",
       entry(text_then_image), {{"/agents/defaults/model", "velmora/glm-5.1"}}},
      {"empty model text", R"({"agents": {"defaults": {"model": ""}}})", entry(text_then_image),
       {{"/agents/defaults/model", "velmora/glm-5.1"}}},
      {"model null", R"({"agents": {"defaults": {"model": null}}})", entry(text_then_image),
       {{"/agents/defaults/model", "velmora/glm-5.1"}}},
      {"primary a number", R"({"agents": {"defaults": {"model": {"primary": 5}}}})", entry(text_then_image),
       {{"/agents/defaults/model", "velmora/glm-5.1"}}},
      {"image models A B C", std::nullopt, entry(images),
       {{"/agents/defaults/model", "velmora/gpt-5.5"},
        {"/agents/defaults/imageModel", {{"primary", "velmora/gpt-5.5"}, {"fallbacks", {"velmora/qwen3.6-plus"}}}}}},
      {"image model set", R"({"agents": {"defaults": {"imageModel": "openai/gpt-4o"}}})", entry(images),
       {{"/agents/defaults/imageModel", "openai/gpt-4o"}}},
      {"image model blank", R"({"agents": {"defaults": {"imageModel": {"primary": " ", "fallbacks": ["a/b"]}}}})",
       entry(images), {{"/agents/defaults/imageModel/primary", "velmora/gpt-5.5"},
                       {"/agents/defaults/imageModel/fallbacks", {"velmora/qwen3.6-plus"}}}},
      {"no image model listed", R"({"agents": {"defaults": {"imageModel": ""}}})", entry({"glm-5.1"}),
       {{"/agents/defaults/imageModel", ""}}},
      {"ids with a slash", std::nullopt, entry({"velmora/gpt-5.5", "acme/m"}),
       {{"/agents/defaults/model", "velmora/gpt-5.5"}, {"/agents/defaults/imageModel", {{"primary", "velmora/gpt-5.5"}}}}},
      {"models a list", R"({"models": [1, 2]})", entry({"glm-5.1"}),
       {{"/models", {{"providers", {{"velmora", entry({"glm-5.1"})}}}}}}},
      {"providers a text", R"({"models": {"mode": "merge", "providers": "x"}})", entry({"glm-5.1"}),
       {{"/models/mode", "merge"}, {"/models/providers", {{"velmora", entry({"glm-5.1"})}}}}},
      {"second provider",
       R"({"models": {"providers": {"openai": {"api": "openai-responses"}, "velmora": {"old": 1}}},
           "agents": {"defaults": {"models": {"openai/*": {"alias": "oa"}, "velmora/*": {"alias": "v"}}}}})",
       entry({"glm-5.1"}),
       {{"/agents/defaults/models", {{"openai/*", {{"alias", "oa"}}}, {"velmora/*", {{"alias", "v"}}}}},
        {"/models/providers/openai", {{"api", "openai-responses"}}},
        {"/models/providers/velmora/old", absent}}},
      {"second provider without wildcards", R"({"models": {"providers": {"openai": {}}}})", entry({"glm-5.1"}),
       {{"/agents/defaults/models", {{"openai/*", Json::object()}, {"velmora/*", Json::object()}}}}},
      {"agents a text", R"({"agents": "x"})", entry({"glm-5.1"}),
       {{"/agents", "x"}, {"/models/providers/velmora/apiKey", "sk-test"}}},
      {"defaults a list", R"({"agents": {"defaults": [1], "list": []}})", entry({"glm-5.1"}),
       {{"/agents", {{"defaults", {1}}, {"list", Json::array()}}}}},
      {"default models a list", R"({"agents": {"defaults": {"models": ["x"]}}})", entry({"glm-5.1"}),
       {{"/agents/defaults/model", "velmora/glm-5.1"}, {"/agents/defaults/models", {"x"}}}},
      {"first model without an id", std::nullopt,
       Json{{"models", {{{"name", "x"}}, {{"id", "gpt-5.5"}, {"input", {"image"}}}}}},
       {{"/agents/defaults/model", absent}, {"/agents/defaults/imageModel", {{"primary", "velmora/gpt-5.5"}}}}},
      {"first model a text", std::nullopt, Json{{"models", {"glm-5.1", {{"id", "b"}, {"input", "image"}}}}},
       {{"/agents/defaults/model", "velmora/glm-5.1"}, {"/agents/defaults/imageModel", absent}}},
      {"no models", std::nullopt, entry({}),
       {{"/agents/defaults/model", absent},
        {"/agents/defaults/imageModel", absent},
        {"/agents/defaults/models", {{"velmora/*", Json::object()}}}}},
      {"byte-order mark, not written back", "\xEF\xBB\xBF{\"gateway\": {\"mode\": \"local\"}}", entry({"glm-5.1"}),
       {{"/gateway", {{"mode", "local"}}}, {"/agents/defaults/model", "velmora/glm-5.1"}}},
      {"other members", R"({"gateway": {"auth": {"token": "t"}, "mode": "local"}, "zz": [null, 1.5]})",
       entry({"glm-5.1"}),
       {{"/gateway", {{"auth", {{"token", "t"}}}, {"mode", "local"}}}, {"/zz", {nullptr, 1.5}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the file of the previous case would be merged into this one, since the writer
    // keeps what it finds.
    reset();
    // A case without a text leaves even the folder missing, so the writer has to create that too.
    if (c.file) write(*c.file);
    auto r = write_provider_config(c.entry);
    ASSERT_TRUE(r) << r.error();
    const std::string written = text();
    EXPECT_FALSE(written.ends_with("\n"));
    Json doc = Json::parse(written);
    // Parsing and dumping again gives the one standard form of the document, because `Json` keeps
    // its keys sorted. Equal bytes therefore fix the layout of the whole file, not just the
    // members listed in the case.
    EXPECT_EQ(written, doc.dump(2)) << "two-space indent, keys sorted, no byte-order mark";
    for (const auto& [pointer, value] : c.expect) {
      SCOPED_TRACE(pointer);
      Json::json_pointer p(pointer);
      if (value == absent) {
        // `contains` is also false when a parent on the way is missing, so a case need not have
        // the objects in between.
        EXPECT_FALSE(doc.contains(p));
      } else {
        // Checked first because `at` throws on a pointer that leads nowhere, which would hide
        // which expectation failed.
        ASSERT_TRUE(doc.contains(p));
        EXPECT_EQ(doc.at(p), value);
      }
    }
  }
}

// Files the writer must not replace (or would lose comments from): the error says why, and
// the bytes stay as they were.
TEST_F(ProviderConfigFile, RefusesFilesItCannotReadAsAJsonObject) {
  // Ends in a colon and a blank, which makes it a prefix below: the parser's own wording after it
  // is not pinned.
  const std::string parse = "internal error: parse openclaw.json: ";
  const std::string root = "internal error: openclaw.json root is not an object";
  // Taken from the function because it is given the config path, and that lies in a scratch
  // folder.
  const std::string has_comments = config_has_comments_error(config()).display();
  struct Case {
    std::string file;
    std::string error;  // exact, or a prefix ending in ": "
  };
  // A file gets the comments error when comments or trailing commas are all that keeps it from
  // being plain JSON, so `{"a": 1,}` gets it without holding a comment, and a byte-order mark in
  // front changes nothing. With an unquoted key, as in `{a: 1}`, the file stays unreadable even
  // without its comment, and the parse error is given. Valid JSON that is not an object gets the
  // root error, null included.
  const std::vector<Case> cases{
      {"\xEF\xBB\xBF{\"a\": [1,],}", has_comments},
      {"// comment\n{}", has_comments},
      {R"({"a": 1,})", has_comments},
      {"{\"a\": 1 /* one */}", has_comments},
      {"// comment\n{a: 1}", parse},
      {R"({"a": 1} x)", parse},
      {"[]", root},
      {R"("text")", root},
      {"5", root},
      {"null", root},
      {"{\"a\": \"\xFF\"}", "internal error: read openclaw.json: not UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    reset();
    write(c.file);
    auto r = write_provider_config(entry({"glm-5.1"}));
    ASSERT_FALSE(r);
    // Only the ending decides. The UTF-8 message has a colon and a blank in the middle, but does
    // not end in them, so it is compared in full.
    if (c.error.ends_with(": "))
      EXPECT_TRUE(r.error().display().starts_with(c.error)) << r.error();
    else
      EXPECT_EQ(r.error().display(), c.error);
    EXPECT_EQ(text(), c.file);
  }
}

TEST_F(ProviderConfigFile, AFolderAtThePathIsNotTakenForAMissingFile) {
  // Creates a folder named openclaw.json, not just its parent, so that opening succeeds as far as
  // the name goes and reading fails.
  fs::create_directories(config());  // exists, but is no file
  auto r = write_provider_config(entry({"glm-5.1"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "internal error: read openclaw.json: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(config()));
}

TEST_F(ProviderConfigFile, AFileWithoutReadPermissionIsLeftAlone) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
  write("{\"keep\": true}");
  fs::permissions(config(), fs::perms::none);
  auto r = write_provider_config(entry({"glm-5.1"}));
  // Given back before the checks: a failed ASSERT leaves the test at once, and the comparison at
  // the end has to read the file.
  fs::permissions(config(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "internal error: read openclaw.json: Permission denied (os error 13)");
  EXPECT_EQ(text(), "{\"keep\": true}");
}

TEST_F(ProviderConfigFile, WithoutAHomeTheWriterFailsAsThePathDoes) {
  // Hides the fixture's HOME for this test only and is destroyed before the fixture's own guard.
  // The path lookup fails without a home even though OPENCLAW_CONFIG_PATH is still set.
  vel::testing::ScopedEnv no_home("HOME", nullptr);
  auto expected = openclaw_config_path();
  ASSERT_FALSE(expected);
  auto r = write_provider_config(entry({"glm-5.1"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), expected.error());
  // The folder must not appear either, so the path has to be resolved before anything is created.
  EXPECT_FALSE(fs::exists(config().parent_path()));
}

// Another in-process editor that holds the config lock is never overwritten: the writer reads
// the file only once that editor is done.
TEST_F(ProviderConfigFile, WaitsForOtherEditorsOfTheFile) {
  write(R"({"gateway": {"mode": "local"}})");
  // Written by the thread and read only after `join`, so it needs no lock of its own. Empty means
  // that the writer never finished.
  std::optional<VoidResult> result;
  // Declared outside the block so that it can be joined after the lock is released. A join inside
  // would never return, because the writer waits for the mutex held here.
  std::thread writer;
  {
    std::unique_lock lock(openclaw_config_mutex());
    writer = std::thread([&] { result = write_provider_config(entry({"glm-5.1"})); });
    // Too short a wait cannot fail the test: a writer that starts late still reads the finished
    // file. It would only make the test less telling.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let it reach the lock
    EXPECT_TRUE(write_openclaw_config(config(), Json{{"gateway", {{"auth", {{"token", "t"}}}, {"mode", "local"}}}}));
  }
  writer.join();
  ASSERT_TRUE(result && *result);
  Json doc = Json::parse(text());
  // The token is written only while the lock is held. A writer that had read the file before
  // taking the lock would put back its old copy, and the token would be gone.
  EXPECT_EQ(doc["gateway"]["auth"]["token"], "t");
  EXPECT_EQ(doc["models"]["providers"]["velmora"]["apiKey"], "sk-test");
}

}  // namespace
}  // namespace vel::gateway
