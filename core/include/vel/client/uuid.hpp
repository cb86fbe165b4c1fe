#pragma once

#include <string>

namespace vel {

// A random UUID version 4 (RFC 4122) from the system's cryptographic random source, as
// lower-case hyphenated text: "3f2b…-…". Throws std::runtime_error when no random bytes can be had.
std::string new_uuid_v4();

}  // namespace vel
