/*
 * Checks how a filter text becomes levels per target and how an installed filter governs the
 * loggers. A text is a comma-separated list of bare levels and target=level entries; Filter::parse
 * refuses malformed ones, and from_env then falls back to the default filter. init puts a filter
 * in force for the loggers that get hands out.
 */
#include "vel/client/log.hpp"

#include <gtest/gtest.h>

#include "vel/testing/support.hpp"

namespace vel::log {
namespace {

using spdlog::level::level_enum;
namespace lvl = spdlog::level;

TEST(LogFilter, LevelsByPlainPrefix) {
  const struct {
    std::string spec;
    std::string target;
    level_enum level;
  } cases[] = {
      {kDefaultFilter, "vel_core", lvl::debug},
      {kDefaultFilter, "vel_core::conversation::sync", lvl::debug},
      {kDefaultFilter, "vel_core_commands::commands::chat", lvl::debug},  // a plain prefix, not a path
      {kDefaultFilter, "velmora_lib", lvl::debug},
      {kDefaultFilter, "hyper", lvl::info},
      {"debug", "anything", lvl::debug},
      {"warn,vel_core::protocol=trace", "vel_core::protocol::gateway", lvl::trace},
      {"warn,vel_core::protocol=trace", "vel_core::user_settings", lvl::warn},
      {"vel_core=error,vel_core::conversation=debug", "vel_core::conversation::store", lvl::debug},
      {"vel_core=info", "other", lvl::off},
      {"", "vel_core", lvl::off},
      {"OFF", "vel_core", lvl::off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec + " / " + c.target);
    auto f = Filter::parse(c.spec);
    ASSERT_TRUE(f);
    // Without a matching entry or a bare level the answer is off: "vel_core=info" silences
    // "other", and an empty text parses but silences everything.
    EXPECT_EQ(f->level_for(c.target), c.level);
  }
}

TEST(LogFilter, MalformedOrUnsetGivesTheDefault) {
  // One malformed entry spoils the whole text: the third is refused although its "info" is valid.
  for (const char* bad : {"vel_core=loud", "=debug", "info,vel core=debug"}) EXPECT_FALSE(Filter::parse(bad)) << bad;
  {
    testing::ScopedEnv env(kFilterVariable, "vel_core=loud");
    EXPECT_EQ(Filter::from_env().level_for("vel_core_commands"), lvl::debug);
    EXPECT_EQ(Filter::from_env().level_for("x"), lvl::info);
  }
  {
    testing::ScopedEnv env(kFilterVariable, nullptr);
    EXPECT_EQ(Filter::from_env().level_for("vel_core"), lvl::debug);
  }
  {
    // A valid text replaces the default instead of adding to it, so vel_core drops from debug to
    // error.
    testing::ScopedEnv env(kFilterVariable, "error");
    EXPECT_EQ(Filter::from_env().level_for("vel_core"), lvl::err);
  }
}

TEST(Log, LoggersFollowTheInstalledFilter) {
  testing::LogCapture logs;
  init(*Filter::parse("warn,vel_core::a=debug"), false);
  get("vel_core::a")->debug("shown");
  get("vel_core::b")->info("hidden");
  get("vel_core::b")->warn("shown too");
  // The second init must also reach vel_core::b, a name already used under the first filter, where
  // its info line was dropped.
  init(Filter::default_filter(), false);
  get("vel_core::b")->debug("shown now");
  auto r = logs.records();
  // The capture was created before both init calls, so neither may displace it.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].message, "shown");
  EXPECT_EQ(r[1].message, "shown too");
  EXPECT_EQ(r[2].target, "vel_core::b");
}

}  // namespace
}  // namespace vel::log
