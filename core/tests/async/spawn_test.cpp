/*
 * Runs one failing and one succeeding task on the same io_context, then searches the captured log
 * for the failure.
 */
#include "vel/async/spawn.hpp"

#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "vel/testing/support.hpp"

namespace vel::async {
namespace {

namespace asio = boost::asio;

asio::awaitable<void> throws() {
  // The co_return below makes this a coroutine, so the exception is raised when it runs, not when
  // it is called.
  throw std::runtime_error("bad item");
  co_return;
}

asio::awaitable<int> answers() { co_return 7; }

TEST(SpawnLogged, AnEscapedExceptionIsLoggedWithTheTaskName) {
  vel::testing::LogCapture capture;
  asio::io_context io;
  spawn_logged(io.get_executor(), "chat run", [] { return throws(); });
  spawn_logged(io.get_executor(), "quiet", [] { return answers(); });
  io.run();
  auto errors = capture.find("vel_core", spdlog::level::err, "background task failed");
  // Exactly one entry also shows that the task returning 7 logged no such error.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].message.find("task=chat run"), std::string::npos) << errors[0].message;
  EXPECT_NE(errors[0].message.find("bad item"), std::string::npos) << errors[0].message;
}

}  // namespace
}  // namespace vel::async
