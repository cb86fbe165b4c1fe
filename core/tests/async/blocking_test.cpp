#include "vel/async/blocking.hpp"

#include <stdexcept>
#include <string>
#include <thread>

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

    auto threw = co_await spawn_blocking([]() -> VoidResult { throw std::runtime_error("bad row"); });
    EXPECT_EQ(threw, std::unexpected(CoreError::internal("spawn_blocking joined with error: task panicked: bad row")));
  });
}

}  // namespace
}  // namespace vel::async
