#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// The ends of the gateway's log files, for failure reasons and the logs view. Tails are cut
// by bytes, so a tail may begin in the middle of a character; that part reads as U+FFFD.
namespace vel::gateway {

// The last `n` bytes of the file (all of it when shorter), decoded with utf8_lossy
// (vel/client/text.hpp). A missing or unreadable file gives the empty text.
std::string file_tail(const std::filesystem::path& path, std::size_t n);

// The tail of gateway.log, not trimmed; empty also when the state folder is unknown.
std::string gateway_log_tail(std::size_t n);

// The tail of logs/gateway.err.log, trimmed of white space at both ends.
std::string gateway_err_log_tail(std::size_t n);

}  // namespace vel::gateway
