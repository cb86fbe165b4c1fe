#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/transcript/session_target.hpp"

namespace vel::transcript {
namespace {

using Json = nlohmann::json;

// The rule of the gateway's session keys, "agent:<agentId>:<rest>", on the edges where a reader
// of the session files could go astray.
TEST(SessionTarget, TellsTheFolderAndTheIndexKeysOfEachKey) {
  struct Case {
    std::string key;
    std::optional<SessionTarget> target;  // none: refused with `fault`
    SessionKeyFault fault = SessionKeyFault::Invalid;
  };
  using enum SessionKeyFault;
  const Case cases[] = {
      // Agent-scoped: the agent's own folder, the key alone.
      {"agent:main:c1", SessionTarget{"main", {"agent:main:c1"}}},
      {"agent:ops:c1", SessionTarget{"ops", {"agent:ops:c1"}}},
      {"agent:a:x:", SessionTarget{"a", {"agent:a:x:"}}},  // only the first part of the rest must be there
      {"agent:ops:telegram:direct:42", SessionTarget{"ops", {"agent:ops:telegram:direct:42"}}},
      {" \tagent:ops:c1\n", SessionTarget{"ops", {"agent:ops:c1"}}},
      // The prefix in any case; the gateway's folder is the agent id lower-cased.
      {"AGENT:Ops:C1", SessionTarget{"ops", {"AGENT:Ops:C1"}}},
      // Malformed agent keys: the gateway names no agent folder for them either.
      {"agent:", std::nullopt, Malformed},
      {"agent:a", std::nullopt, Malformed},
      {"agent:a:", std::nullopt, Malformed},
      {"agent:a:  ", std::nullopt, Malformed},
      {"agent:a::x", std::nullopt, Malformed},
      {"agent::x", std::nullopt, Malformed},
      {"agent:::", std::nullopt, Malformed},
      {"Agent:A:", std::nullopt, Malformed},
      // An agent id that would leave its folder.
      {"agent:..:c", std::nullopt, UnsafeAgent},
      {"agent:.:c", std::nullopt, UnsafeAgent},
      {"agent:a/b:c", std::nullopt, UnsafeAgent},
      {"agent:a b:c", std::nullopt, UnsafeAgent},
      {"agent:" + std::string(129, 'a') + ":c", std::nullopt, UnsafeAgent},
      // Anything else is the main agent's, under the key or "agent:main:<key>".
      {"c1", SessionTarget{"main", {"c1", "agent:main:c1"}}},
      {"agent", SessionTarget{"main", {"agent", "agent:main:agent"}}},
      {"agents:a:c", SessionTarget{"main", {"agents:a:c", "agent:main:agents:a:c"}}},
      {"main", SessionTarget{"main", {"main", "agent:main:main"}}},
      {":a:", SessionTarget{"main", {":a:", "agent:main::a:"}}},
      // No key at all.
      {"", std::nullopt, Invalid},
      {" \t\n", std::nullopt, Invalid},
      {std::string(1025, 'k'), std::nullopt, Invalid},
      {std::string(1024, 'k'), SessionTarget{"main", {std::string(1024, 'k'), "agent:main:" + std::string(1024, 'k')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.size() > 80 ? c.key.substr(0, 80) + "…" : c.key);
    const auto got = session_target(c.key);
    if (c.target) {
      ASSERT_TRUE(got.has_value()) << describe(got.error());
      EXPECT_EQ(*got, *c.target);
    } else {
      ASSERT_FALSE(got.has_value()) << got->agent;
      EXPECT_EQ(got.error(), c.fault);
    }
  }
}

TEST(SessionTarget, FaultsReadAsTheIsolationReportsThem) {
  EXPECT_EQ(describe(SessionKeyFault::Invalid), "invalid session key");
  EXPECT_EQ(describe(SessionKeyFault::Malformed), "malformed agent session key");
  EXPECT_EQ(describe(SessionKeyFault::UnsafeAgent), "unsafe agent session key");
}

TEST(SessionTarget, FindsTheIndexEntryCandidateByCandidateIgnoringLetterCase) {
  struct Case {
    const char* name;
    Json index;
    std::string key;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"the key itself", {{"agent:main:c", 1}}, "agent:main:c", "agent:main:c"},
      {"the gateway's lower-cased key", {{"agent:main:c", 1}}, "Agent:Main:C", "agent:main:c"},
      {"a stored key in another case", {{"Agent:Main:ABC", 1}}, "abc", "Agent:Main:ABC"},
      {"a bare key before the main agent's form", {{"agent:main:c", 1}, {"c", 2}}, "c", "c"},
      {"the main agent's form of a bare key", {{"agent:main:c", 1}, {"other", 2}}, "c", "agent:main:c"},
      {"an exact key before one in another case", {{"AGENT:MAIN:C", 1}, {"agent:main:c", 2}}, "agent:main:c",
       "agent:main:c"},
      {"of several in other cases, the first in the index's order", {{"Agent:main:c", 1}, {"agent:Main:c", 2}},
       "agent:main:c", "Agent:main:c"},
      {"an agent key is never looked up in its main-agent form", {{"agent:main:agent:ops:c", 1}}, "agent:ops:c",
       std::nullopt},
      {"another session", {{"agent:main:cc", 1}, {"agent:main:", 2}}, "agent:main:c", std::nullopt},
      {"an empty index", Json::object(), "agent:main:c", std::nullopt},
      {"an index that is no object", Json::array({"agent:main:c"}), "agent:main:c", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto target = session_target(c.key);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(find_index_key(c.index, *target), c.found);
  }
}

}  // namespace
}  // namespace vel::transcript
