/*
 * Keeps two process-wide thread pools, each built on first use, and a count of unfinished blocking
 * tasks. Each blocking_task_started needs one matching blocking_task_finished, since
 * wait_blocking_idle returns early only when the count is zero.
 */
#include "vel/async/blocking.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vel::async {

boost::asio::thread_pool& blocking_pool() {
  // hardware_concurrency may report 0 when it cannot tell; the floor gives 4 threads then, while
  // 16 cores give 16.
  static boost::asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

boost::asio::thread_pool& program_pool() {
  static boost::asio::thread_pool pool(6);
  return pool;
}

namespace {

struct InFlight {
  std::mutex mu;
  std::condition_variable idle;
  long count = 0;
};

InFlight& in_flight() {
  static InFlight* f = new InFlight();  // never destroyed: pool threads may use it at exit
  return *f;
}

}  // namespace

// False when `limit` passes with tasks still counted. True holds only for that moment, as a new
// task may start right after.
bool wait_blocking_idle(std::chrono::milliseconds limit) {
  auto& f = in_flight();
  std::unique_lock lock(f.mu);
  return f.idle.wait_for(lock, limit, [&] { return f.count == 0; });
}

namespace detail {
void blocking_task_started() {
  auto& f = in_flight();
  std::lock_guard lock(f.mu);
  ++f.count;
}

void blocking_task_finished() {
  auto& f = in_flight();
  std::lock_guard lock(f.mu);
  if (--f.count == 0) f.idle.notify_all();
}

// `ep` must hold an exception: rethrowing a null one is undefined.
std::string describe_exception(std::exception_ptr ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return std::string("task panicked: ") + e.what();
  } catch (...) {
    return "task panicked";
  }
}
}  // namespace detail

}  // namespace vel::async
