#pragma once

// Blocking work of the sign-in code (an HTTP request, a credential-store call) on the blocking
// pool, awaited so that the caller can walk away. Unlike spawn_blocking, a caller that is
// cancelled while the work runs resumes at once (operation_aborted is thrown in it, as Asio's
// own operations do); the work itself runs to its end on the pool and its result is dropped.
// That is what lets an abandoned refresh give the sign-in lock back without waiting up to the
// HTTP client's time-out.
//
// Never hand blocking_call a lambda written inside a co_await expression of a coroutine:
// g++ 12 miscompiles a temporary of a class without user-provided constructors (a closure, an
// aggregate) passed by value to a coroutine there, and frees a bitwise copy of it. Build the
// awaitable in a plain function (token_jobs.hpp) or name the lambda first and std::move it.

#include <exception>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>

#include "vel/async/blocking.hpp"
#include "vel/async/oneshot.hpp"
#include "vel/client/error.hpp"

namespace vel::auth::detail {

// Runs `f` on the pool and hands its result to `tx`. Counted as a running blocking task until
// the hand-over is over (the send posts the waiting coroutine to its io_context, and the pool
// thread may still be inside that post when the coroutine has already resumed), so that an
// owner that waits for wait_blocking_idle() before destroying its io_context never pulls it
// away under this thread.
template <class F, class R>
void post_blocking(F f, async::OneshotSender<R> tx) {
  async::detail::blocking_task_started();
  boost::asio::post(async::blocking_pool(), [tx = std::move(tx), f = std::move(f)]() mutable {
    try {
      tx.send(f());
    } catch (...) {
      tx.send(R(std::unexpect, CoreError::internal("blocking call failed: " +
                                                   async::detail::describe_exception(std::current_exception()))));
    }
    async::detail::blocking_task_finished();
  });
}

template <class F, class R = std::invoke_result_t<F&>>
boost::asio::awaitable<R> blocking_call(F f) {
  static_assert(std::is_same_v<typename R::error_type, CoreError>, "blocking_call wants a vel::Result");
  auto channel = async::make_oneshot<R>();
  auto rx = std::move(channel.second);
  post_blocking(std::move(f), std::move(channel.first));
  auto got = co_await rx.recv();
  if (!got) co_return R(std::unexpect, CoreError::internal("blocking call ended without a result"));
  co_return std::move(*got);
}

}  // namespace vel::auth::detail
