/*
 * Checks that spawn_blocking runs a task on another thread and hands its outcome back to the
 * awaiting coroutine. Two tests await it to the end under run_coro; the last drives its own
 * io_context so that it can abandon slow_read halfway.
 */
#include "vel/async/blocking.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "async_test_util.hpp"
#include "vel/testing/support.hpp"

namespace vel::async {
namespace {

using vel::testing::run_coro;
namespace asio = boost::asio;

TEST(SpawnBlocking, RunsOnThePoolAndResumesOnTheCallersExecutor) {
  run_coro([&]() -> asio::awaitable<void> {
    const auto caller = std::this_thread::get_id();
    // The task writes this by reference while the coroutine is suspended, and it is read only
    // after the co_await, so it needs no atomic.
    std::thread::id worker;
    auto r = co_await spawn_blocking([&]() -> Result<int> {
      worker = std::this_thread::get_id();
      return 6 * 7;
    });
    EXPECT_EQ(r, 42);
    EXPECT_NE(worker, caller);
    EXPECT_EQ(std::this_thread::get_id(), caller);  // run_coro's single io thread
  });
}

TEST(SpawnBlocking, ErrorsAndThrowsBecomeValues) {
  run_coro([&]() -> asio::awaitable<void> {
    auto failed = co_await spawn_blocking([]() -> Result<int> { return fail(CoreError::storage("disk full")); });
    EXPECT_EQ(failed, std::unexpected(CoreError::storage("disk full")));

    // An exception does not escape the co_await; its what() text ends up inside the returned
    // error.
    auto threw = co_await spawn_blocking([]() -> VoidResult { throw std::runtime_error("bad row"); });
    EXPECT_EQ(threw, std::unexpected(CoreError::blocking_task_failed("task panicked: bad row")));
  });
}

asio::awaitable<void> slow_read(std::atomic<bool>& resumed) {
  (void)co_await spawn_blocking([]() -> Result<int> {
    // Must outlast the 50 ms the context runs for, so that about 250 ms of work remain when it
    // stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 1;
  });
  resumed = true;
}

// An owner that stops its io_context while a blocking task runs waits for the task before the
// context goes; the task's result then never resumes the abandoned caller.
TEST(SpawnBlocking, AStoppedContextOutlivesTheTaskItWasWaitingFor) {
  // Declared outside the block because the suspended coroutine holds a reference to it until io is
  // destroyed.
  std::atomic<bool> resumed{false};
  {
    asio::io_context io;
    asio::co_spawn(io, [&resumed] { return slow_read(resumed); }, asio::detached);
    std::thread runner([&io] { io.run_for(std::chrono::milliseconds(50)); });
    runner.join();
    io.stop();
    // A zero wait only polls, proving the task is still running; the next call waits for it to
    // finish.
    EXPECT_FALSE(wait_blocking_idle(std::chrono::milliseconds(0)));
    EXPECT_TRUE(wait_blocking_idle(std::chrono::seconds(10)));
  }
  EXPECT_FALSE(resumed.load());
}

}  // namespace
}  // namespace vel::async
