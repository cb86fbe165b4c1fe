// The driver runs each command where the shell runs it.
#include "driver.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "vel/client/config.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/support.hpp"

namespace vel::invoke {
namespace {

// Only keeps a broken build from hanging: a synchronous command answers at once.
constexpr auto kHang = std::chrono::seconds(10);

struct DriverRig {
  vel::testing::TempDir dir;
  platform::ScopedCredentialStore store{std::make_shared<platform::MemoryCredentialStore>()};
  CoreClient client = *core_client_new({"http://127.0.0.1:9", "ws://127.0.0.1:9", dir / "data", "en-US"});
  boost::asio::io_context runtime;  // run only where a test says so
  std::ostringstream text;
  LineWriter out{text};
  Driver driver{client, runtime.get_executor(), out, std::make_shared<EventLog>(out)};
};

TEST(Driver, SynchronousCommandsDoNotWaitForTheRuntime) {
  for (const char* name : {"core_version", "is_gateway_paired", "platform_tag"}) {
    SCOPED_TRACE(name);
    DriverRig rig;
    auto done = std::async(std::launch::async, [&] { rig.driver.run_command(name, "{}"); });
    const bool answered = done.wait_for(kHang) == std::future_status::ready;
    if (!answered) {
      rig.runtime.run();  // the call went to the runtime: let it end so the test can
      done.wait();
    }
    EXPECT_TRUE(answered) << "a synchronous command waited for the runtime";
    EXPECT_TRUE(rig.text.str().starts_with(std::string(R"({"command":")") + name + R"(","ok":true,"value":)"))
        << rig.text.str();
  }
}

TEST(Driver, AsynchronousCommandsRunOnTheRuntime) {
  DriverRig rig;
  auto guard = boost::asio::make_work_guard(rig.runtime);
  std::thread runtime([&] { rig.runtime.run(); });
  rig.driver.run_command("gateway_status", "{}");
  rig.driver.run_command("get_conversation", "{}");
  guard.reset();
  rig.runtime.stop();
  runtime.join();
  EXPECT_EQ(rig.text.str(),
            "{\"command\":\"gateway_status\",\"ok\":true,\"value\":{\"kind\":\"disconnected\"}}\n"
            "{\"command\":\"get_conversation\",\"ok\":false,\"error\":\"invalid args `id` for command "
            "`get_conversation`: command get_conversation missing required key id\"}\n");
}

}  // namespace
}  // namespace vel::invoke
