// What a test build lets the harness change, and that a build without the hooks changes nothing.
#include "app/test_hooks.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using velmora::read_test_hooks;
using velmora::with_test_hooks;

// One row of the table: `built`, `args` and `env` go into read_test_hooks, and the remaining
// fields are what must come out of it and with_test_hooks.
struct Case {
  const char* name;
  bool built;
  std::vector<std::string_view> args;
  std::map<std::string, std::string> env;
  // What the updater ends up with, and the other hooks.
  std::string endpoint;
  std::string pubkey;
  // Equals `automation` in each row, even for the switch alone, where the endpoint stays the
  // release one.
  bool loopback_http;
  bool automation;
  std::optional<std::string> pick_files;
};

// Also given to the rows that must ignore it, so a hook that leaks shows up as a changed endpoint,
// key or file.
const std::map<std::string, std::string> kTestEnv = {{"VEL_TEST_UPDATER_ENDPOINT", "http://127.0.0.1:9/manifest.json"},
                                                     {"VEL_TEST_UPDATER_PUBKEY", "TESTKEY"},
                                                     {"VEL_TEST_PICK_FILES", "/tmp/a.txt"}};
constexpr const char* kRelease = "https://releases.example/manifest.json";

TEST(TestHooks, OnlyABuildWithTheHooksAndTheSwitchTakesTheTestsAddressKeyAndFiles) {
  // The switch must be a whole argument, at any position: `--x --automation` turns the hooks on,
  // `--automation=1` does not.
  const Case cases[] = {
      {"release build, switch and variables", false, {"--automation"}, kTestEnv, kRelease, "BUILDKEY", false, false,
       std::nullopt},
      {"release build, variables only", false, {}, kTestEnv, kRelease, "BUILDKEY", false, false, std::nullopt},
      {"test build, variables without the switch", true, {"--minimized"}, kTestEnv, kRelease, "BUILDKEY", false,
       false, std::nullopt},
      {"test build, switch and variables", true, {"--x", "--automation"}, kTestEnv,
       "http://127.0.0.1:9/manifest.json", "TESTKEY", true, true, "/tmp/a.txt"},
      {"test build, switch alone", true, {"--automation"}, {}, kRelease, "BUILDKEY", true, true, std::nullopt},
      {"test build, the switch's text inside another argument", true, {"--automation=1"}, kTestEnv, kRelease,
       "BUILDKEY", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that each row counts its own lookups from zero.
    int reads = 0;
    // Stands in for the process environment; a missing name gives nullopt, not an empty string.
    auto env = [&](const char* name) -> std::optional<std::string> {
      ++reads;
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    auto hooks = read_test_hooks(c.built, c.args, env);
    // Starts from the release values, so a hook without a variable must leave them as they are.
    auto options = with_test_hooks({.endpoint = kRelease, .pubkey = "BUILDKEY"}, hooks);
    EXPECT_EQ(options.endpoint, c.endpoint);
    EXPECT_EQ(options.pubkey, c.pubkey);
    EXPECT_EQ(options.allow_loopback_http, c.loopback_http);
    EXPECT_EQ(hooks.automation, c.automation);
    EXPECT_EQ(hooks.pick_files, c.pick_files);
    // The results alone would not reveal a variable that was read and then dropped; the count
    // does.
    if (!c.automation) {
      EXPECT_EQ(reads, 0) << "a variable was read without the hooks";
    }
  }
}

}  // namespace
