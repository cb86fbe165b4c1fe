#pragma once

// Starting a coroutine that nobody awaits. Every such task in the program goes through
// `spawn_logged`: an exception that escapes the task is a bug, and it is logged with the
// task's name instead of vanishing with the task.
//
//   async::spawn_logged(ex, "chat run", [client, input] { return chat_run(client, input); });
//
// The function is a plain lambda that returns the awaitable (a lambda that is itself a
// coroutine trips g++ 12), and owns everything the task needs by value.

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/co_spawn.hpp>

namespace vel::async {

// Logs an escaped exception of the task `task` at error level (target "vel_core").
void log_escaped(std::string_view task, std::exception_ptr ep);

// The completion handler spawn_logged gives co_spawn; usable where a handler is needed.
inline auto log_unhandled(std::string task) {
  return [task = std::move(task)](std::exception_ptr ep, auto&&...) {
    if (ep) log_escaped(task, ep);
  };
}

template <class Executor, class F>
void spawn_logged(const Executor& ex, std::string task, F&& make_task) {
  boost::asio::co_spawn(ex, std::forward<F>(make_task), log_unhandled(std::move(task)));
}

}  // namespace vel::async
