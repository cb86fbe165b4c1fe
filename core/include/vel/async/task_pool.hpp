#pragma once

// The task pool the program's tasks run on: one io_context run by a fixed number of threads. The
// shell, vel-invoke and the command suites each make one and hand its executor around:
//
//   async::TaskPool tasks;                         // kTaskThreads threads, running at once
//   async::spawn_logged(tasks.executor(), "task", [..] { return coro(..); });
//   ...
//   tasks.stop();                                 // from a thread that is not one of its own
//
// Blocking work does not run here: it goes to the blocking pool (blocking.hpp).

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace vel::async {

// How many threads run the program's tasks.
inline constexpr int kTaskThreads = 4;

class TaskPool {
 public:
  using executor_type = boost::asio::io_context::executor_type;

  // Starts `threads` threads that run the context until stop().
  explicit TaskPool(int threads = kTaskThreads);
  // stop(), unless it was called.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  executor_type executor() { return io_.get_executor(); }
  boost::asio::io_context& context() { return io_; }

  // Stops the context, joins its threads, then waits up to `blocking_limit` for the blocking
  // tasks that would hand their result to this context; false when some still ran then. Tasks
  // not yet finished are abandoned. Never call it from one of the pool's threads. A second
  // call only waits for the blocking tasks.
  bool stop(std::chrono::milliseconds blocking_limit = std::chrono::seconds(5));

 private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<executor_type>> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace vel::async
