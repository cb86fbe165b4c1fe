/*
 * Returns the end of the gateway's log files as UTF-8 text, or an empty string when a path or file
 * cannot be had.
 */
#include "vel/gateway/process/log_tail.hpp"

#include <algorithm>
#include <fstream>

#include "vel/client/text.hpp"
#include "vel/gateway/config/state_dir.hpp"

namespace vel::gateway {
// Opening at the end makes tellg the file size: with 1000 bytes and n = 200 it seeks to 800. The
// cut may split a character, which is why the bytes go through utf8_lossy.
std::string file_tail(const std::filesystem::path& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  auto end = in.tellg();
  if (end < 0) return {};
  auto size = static_cast<std::size_t>(end);
  std::size_t take = std::min(size, n);
  in.seekg(static_cast<std::streamoff>(size - take));
  std::string bytes(take, '\0');
  // The file may shrink meanwhile (the gateway's log is truncated at every start): keep what came.
  in.read(bytes.data(), static_cast<std::streamsize>(take));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return utf8_lossy(bytes);
}

std::string gateway_log_tail(std::size_t n) {
  auto path = gateway_log_path();
  return path ? file_tail(*path, n) : std::string();
}

std::string gateway_err_log_tail(std::size_t n) {
  auto path = gateway_err_log_path();
  return path ? std::string(trim(file_tail(*path, n))) : std::string();
}

}  // namespace vel::gateway
