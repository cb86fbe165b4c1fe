/*
 * Writes an exception that escaped a background task to the error log, with the task's name.
 */
#include "vel/async/spawn.hpp"

#include "vel/async/blocking.hpp"
#include "vel/client/log.hpp"

namespace vel::async {

void log_escaped(std::string_view task, std::exception_ptr ep) {
  log::core()->error("background task failed task={} error={}", task, detail::describe_exception(ep));
}

}  // namespace vel::async
