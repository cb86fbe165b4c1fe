// Starting, restarting and stopping the local gateway from the page over the scripted runtime:
// which call each makes, what the start is told, and that the runtime's failure is the result.
// The client talks to a closed port, so the reconnect after a start asks the runtime nothing.
#include "vel/local/start_stop.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "local_fixture.hpp"

namespace vel::local {
namespace {

using test::LocalFixture;
using test::Steps;

TEST(GatewayControl, EachActionMakesItsCallAndFailsWithIt) {
  using Action = std::function<boost::asio::awaitable<VoidResult>(CoreClient)>;
  struct Case {
    const char* name;
    Action action;
    VoidResult vel::testing::ScriptedRuntime::Script::*answer;
    std::string call;
    bool launches;
  };
  const Case cases[] = {
      {"start", start_gateway, &vel::testing::ScriptedRuntime::Script::ensure, "ensure", true},
      {"restart", restart_gateway, &vel::testing::ScriptedRuntime::Script::restart, "restart", true},
      {"stop", stop_gateway, &vel::testing::ScriptedRuntime::Script::stop, "stop", false},
  };
  for (const auto& c : cases) {
    for (bool works : {true, false}) {
      for (bool memory : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (works ? ", works" : ", fails") + (memory ? ", memory on" : ""));
        LocalFixture f("ws://127.0.0.1:9");
        (*f.client)->agent_memory = memory;
        if (!works) f.runtime->script.*c.answer = fail(CoreError::internal("no way"));
        auto got = f.await(c.action);
        EXPECT_EQ(got ? std::string("ok") : got.error().display(), works ? "ok" : "internal error: no way");
        EXPECT_EQ(f.runtime->calls(), Steps{c.call});
        const auto launches = f.runtime->launches();
        ASSERT_EQ(launches.size(), c.launches ? 1u : 0u);
        if (!c.launches) continue;
        // The user's own action: it brings back a gateway the user stopped.
        EXPECT_EQ(launches[0].launch.by, gateway::LaunchBy::user);
        EXPECT_EQ(launches[0].launch.agent_memory, memory);
        EXPECT_FALSE(launches[0].launch.connecting);
      }
    }
  }
}

// The status reads the runtime's answer and the local port (closed while this suite holds it).
TEST(GatewayControl, StatusSaysWhetherTheCommandLineAnswers) {
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed);
    LocalFixture f;
    f.runtime->script.installed = installed;
    const auto status = f.await([](CoreClient c) { return gateway_status(c); });
    EXPECT_EQ(status.installed, installed);
    EXPECT_FALSE(status.running);
    EXPECT_EQ(f.runtime->calls(), Steps{"installed"});
  }
}

}  // namespace
}  // namespace vel::local
