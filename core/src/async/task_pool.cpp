#include "vel/async/task_pool.hpp"

#include "vel/async/blocking.hpp"

namespace vel::async {

TaskPool::TaskPool(int threads) : io_(threads), guard_(io_.get_executor()) {
  threads_.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

TaskPool::~TaskPool() { stop(); }

bool TaskPool::stop(std::chrono::milliseconds blocking_limit) {
  guard_.reset();
  io_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  // A blocking task still running hands its result to this context: let it finish before the
  // context goes.
  return wait_blocking_idle(blocking_limit);
}

}  // namespace vel::async
