#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "vel/client/error.hpp"

namespace vel::async {

// The process-wide pool for blocking work: SQLite, blocking HTTP, blocking file work.
// Never run such work on an io_context thread.
boost::asio::thread_pool& blocking_pool();

// The process-wide pool that waits for other programs (the gateway's command line, npm, tar,
// node, systemctl, dws): a small one of its own, so that programs that take minutes, or hang
// until their time limit, never leave the database and file work without threads.
//
//   auto out = co_await spawn_blocking(std::move(run_npm), program_pool());
boost::asio::thread_pool& program_pool();

namespace detail {
std::string describe_exception(std::exception_ptr ep);
// Counts the blocking tasks that are running or still handing their result over.
void blocking_task_started();
void blocking_task_finished();
}  // namespace detail

// Waits, at most `limit`, until every task started by spawn_blocking (or the sign-in code's
// blocking_call) has handed its result over; false when some are still running then. An owner that stops its io_context while such
// tasks may still run (io_context::stop, then join its threads) calls this before destroying
// the context: a task that finishes later hands its result to that context.
bool wait_blocking_idle(std::chrono::milliseconds limit);

// Runs `f` (returning Result<T>) on the blocking pool and resumes the caller on its own
// executor with the result. A closure that throws gives BlockingTaskFailed, with what it threw.
template <class F, class R = std::invoke_result_t<F&>>
boost::asio::awaitable<R> spawn_blocking(F f, boost::asio::thread_pool& pool = blocking_pool()) {
  static_assert(std::is_same_v<typename R::error_type, CoreError>, "spawn_blocking wants a vel::Result");
  auto initiate = [&pool](auto handler, F fn) {
    auto ex = boost::asio::get_associated_executor(handler);
    detail::blocking_task_started();
    boost::asio::post(pool, [handler = std::move(handler), fn = std::move(fn),
                             guard = boost::asio::make_work_guard(ex)]() mutable {
      std::optional<R> out;
      try {
        out.emplace(fn());
      } catch (...) {
        auto thrown = detail::describe_exception(std::current_exception());
        out.emplace(std::unexpected(CoreError::blocking_task_failed(std::move(thrown))));
      }
      // The guard is released only after the hand-over: released before, the io_context could
      // run out of work, return from run() and be destroyed while this pool thread is still
      // inside the dispatch.
      boost::asio::dispatch(guard.get_executor(), [handler = std::move(handler), r = std::move(*out)]() mutable {
        std::move(handler)(std::move(r));
      });
      guard.reset();
      detail::blocking_task_finished();
    });
  };
  co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(R)>(
      initiate, boost::asio::use_awaitable, std::move(f));
}

}  // namespace vel::async
