#pragma once

#include <chrono>
#include <cstdint>

namespace vel {

// Milliseconds since the Unix epoch of the given instant; 0 for an instant before 1970.
std::int64_t unix_ms(std::chrono::system_clock::time_point t);

// The current time in Unix milliseconds (0 while the clock reads a time before 1970).
inline std::int64_t now_ms() { return unix_ms(std::chrono::system_clock::now()); }

}  // namespace vel
