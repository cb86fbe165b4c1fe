#pragma once

// Small helpers shared by the async tests.

#include <chrono>
#include <exception>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

namespace vel::async::test {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A deadline for waits that only end early if something is broken (a lost wake-up shows up as
// a failed check instead of a hung test).
inline constexpr auto kGenerous = 10s;

// Lets every other ready handler run once.
inline asio::awaitable<void> yield() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

inline asio::awaitable<void> yield_n(int n) {
  for (int i = 0; i < n; ++i) co_await yield();
}

// Spawns `a` on `ex`; an exception escaping it fails the test.
template <class Executor, class T>
void spawn(const Executor& ex, asio::awaitable<T> a) {
  asio::co_spawn(ex, std::move(a), [](std::exception_ptr ep, auto&&...) {
    if (!ep) return;
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "spawned coroutine threw: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "spawned coroutine threw";
    }
  });
}

template <class Executor>
void spawn(const Executor& ex, asio::awaitable<void> a) {
  asio::co_spawn(ex, std::move(a), [](std::exception_ptr ep) {
    if (!ep) return;
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "spawned coroutine threw: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "spawned coroutine threw";
    }
  });
}

}  // namespace vel::async::test
