/*
 * Checks loading and saving of user_settings.json in scratch folders. Loading never reports
 * failure to its caller: a missing file quietly gives the defaults, while an unreadable or
 * malformed one gives them with a warning in the log, which the tests look up. Saving returns a
 * result, writes a fixed layout and finishes with a rename onto the settings file. Saved settings
 * are loaded again to show that the two halves agree.
 */
#include "vel/client/user_settings.hpp"

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "vel/testing/support.hpp"

namespace vel {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempDir;

// The log lookups filter on this target, so a warning logged under another one counts as missing.
constexpr const char* kTarget = "vel_core::user_settings";

// Tells apart the two warnings of a load. CouldNotRead is for a file that gives no usable text,
// such as a directory or bytes that are not UTF-8; Bad is for text that was read but refused as
// settings.
enum class Logged { Nothing, CouldNotRead, Bad };

struct LoadCase {
  std::string name;
  std::optional<std::string> file;  // none: no file at all
  bool directory = false;           // a directory stands where the file should be
  UserSettings expected;
  Logged logged = Logged::Nothing;
  std::string error_part = "";      // part of the logged error text
};

TEST(UserSettings, LoadTable) {
  // Unset, null and empty are distinct inputs: a null gives the same as an absent key, but an
  // empty URL is kept as a value. The array form fills the fields by position, URL first, and must
  // have both. When one value is bad the whole file is dropped for the defaults. Unknown keys are
  // harmless, while a repeated known key is an error.
  const std::vector<LoadCase> cases = {
      {"missing file", std::nullopt, false, {}, Logged::Nothing},
      {"empty object", "{}", false, {}, Logged::Nothing},
      {"both values", R"({"gateway_url": "ws://x:1", "agent_memory": true})", false, {"ws://x:1", true}},
      {"nulls", R"({"gateway_url": null, "agent_memory": null})", false, {}},
      {"empty url is kept", R"({"gateway_url": ""})", false, {"", std::nullopt}},
      {"extra key ignored", R"({"theme": "dark", "agent_memory": false})", false, {std::nullopt, false}},
      {"array form", R"(["ws://x", true])", false, {"ws://x", true}},
      {"array of one", R"(["ws://x"])", false, {}, Logged::Bad, "invalid length 1"},
      {"string for bool", R"({"agent_memory": "yes"})", false, {}, Logged::Bad, "expected a boolean"},
      {"number for url", R"({"gateway_url": 5})", false, {}, Logged::Bad, "expected a string"},
      {"not a record", "42", false, {}, Logged::Bad, "struct UserSettings"},
      {"duplicate key", R"({"agent_memory": true, "agent_memory": false})", false, {}, Logged::Bad, "duplicate"},
      {"trailing text", R"({"agent_memory": true} x)", false, {}, Logged::Bad},
      {"not JSON", "gateway_url=ws://x", false, {}, Logged::Bad},
      {"byte-order mark", "\xEF\xBB\xBF{\"agent_memory\": true}", false, {}, Logged::Bad},
      {"not UTF-8", "{\"gateway_url\": \"\xff\xfe\"}", false, {}, Logged::CouldNotRead, "UTF-8"},
      {"directory in its place", std::nullopt, true, {}, Logged::CouldNotRead, "directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each row keeps a file or directory from an earlier row out of the next.
    TempDir dir;
    if (c.file) testing::write_file(dir / "user_settings.json", *c.file);
    if (c.directory) fs::create_directory(dir / "user_settings.json");
    LogCapture logs;
    EXPECT_EQ(load_user_settings(dir.path()), c.expected);

    // Both warnings are looked up for every row, so the wrong kind fails the test just as a
    // missing one does.
    auto bad = logs.find(kTarget, spdlog::level::warn, "bad user_settings.json \u2014 using defaults");
    auto unreadable = logs.find(kTarget, spdlog::level::warn, "could not read user_settings.json \u2014 using defaults");
    EXPECT_EQ(bad.size(), c.logged == Logged::Bad ? 1u : 0u);
    EXPECT_EQ(unreadable.size(), c.logged == Logged::CouldNotRead ? 1u : 0u);
    // When nothing should be logged this picks the second list, which is then empty and skips the
    // checks below.
    auto& hits = c.logged == Logged::Bad ? bad : unreadable;
    // If an expected warning is absent, the counts above have already failed; the guard avoids
    // indexing an empty list.
    if (!hits.empty()) {
      EXPECT_NE(hits[0].message.find("path=" + (dir / "user_settings.json").string()), std::string::npos);
      EXPECT_NE(hits[0].message.find(c.error_part), std::string::npos) << hits[0].message;
    }
  }
}

TEST(UserSettings, SaveWritesExactBytes) {
  // The bytes fix the key order, the two-space indent and the lack of a final newline. Unset
  // values are written as null instead of being left out, a quote is escaped, and non-ASCII text
  // stays as UTF-8.
  const struct {
    UserSettings settings;
    std::string bytes;
  } cases[] = {
      {{"ws://localhost:18789", true}, "{\n  \"gateway_url\": \"ws://localhost:18789\",\n  \"agent_memory\": true\n}"},
      {{}, "{\n  \"gateway_url\": null,\n  \"agent_memory\": null\n}"},
      {{"ws://h/\u6d4b\"q", false}, "{\n  \"gateway_url\": \"ws://h/\u6d4b\\\"q\",\n  \"agent_memory\": false\n}"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_TRUE(save_user_settings(c.settings, dir.path()));
    EXPECT_EQ(testing::read_file(dir / "user_settings.json"), c.bytes);
    // The round trip must also keep unset values unset and undo the escaping.
    EXPECT_EQ(load_user_settings(dir.path()), c.settings);
    // Nothing but the settings file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
  }
}

TEST(UserSettings, SaveDropsUnknownKeysAndCreatesTheFolder) {
  TempDir dir;
  auto data = dir / "a" / "b";
  fs::create_directories(data);
  testing::write_file(data / "user_settings.json", R"({"theme": "dark", "gateway_url": "ws://x"})");
  // The loaded settings hold just the two known values, so "theme" is already gone here and the
  // save can't write it back.
  auto s = load_user_settings(data);
  s.agent_memory = true;
  ASSERT_TRUE(save_user_settings(s, data));
  EXPECT_EQ(testing::read_file(data / "user_settings.json"),
            "{\n  \"gateway_url\": \"ws://x\",\n  \"agent_memory\": true\n}");

  // Neither "new" nor "dir" exists yet, so the save has to create the missing parent as well.
  auto fresh = dir / "new" / "dir";
  ASSERT_TRUE(save_user_settings({}, fresh));
  EXPECT_TRUE(fs::exists(fresh / "user_settings.json"));
}

TEST(UserSettings, SaveFailuresCarryTheirTexts) {
  TempDir dir;
  // The data folder is a file.
  testing::write_file(dir / "file", "x");
  // Only the start of the text is compared, because what follows the path is the reason for the
  // failure.
  auto r = save_user_settings({}, dir / "file");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("internal error: create data_dir " + (dir / "file").string() + ": "))
      << r.error().display();

  // A directory stands where the settings file goes: the rename fails and names the target.
  fs::create_directories(dir / "data" / "user_settings.json" / "inner");
  // The data folder itself is usable, so the save gets past creating it and fails only at the last
  // step.
  r = save_user_settings({}, dir / "data");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("internal error: rename \u2192 " +
                                              (dir / "data" / "user_settings.json").string() + ": "))
      << r.error().display();
}

}  // namespace
}  // namespace vel
