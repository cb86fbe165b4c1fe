/*
 * Converts a system-clock time to whole milliseconds since the epoch, clamping earlier times to 0.
 */
#include "vel/client/time.hpp"

namespace vel {

std::int64_t unix_ms(std::chrono::system_clock::time_point t) {
  auto since = t.time_since_epoch();
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

}  // namespace vel
