/*
 * Tells whether a path, after leading white space, starts with two backslashes or two slashes, the
 * form of a network share.
 */
#include "vel/platform/path_guard.hpp"

#include "vel/client/text.hpp"

namespace vel::platform {

bool is_network_path(std::string_view path) {
  const std::u32string cps = decode_utf8_lossy(path);
  std::size_t i = 0;
  while (i < cps.size() && is_unicode_white_space(cps[i])) ++i;
  // Keeps both reads below in range, for an empty or blank path too.
  if (cps.size() - i < 2) return false;
  return (cps[i] == U'\\' && cps[i + 1] == U'\\') || (cps[i] == U'/' && cps[i + 1] == U'/');
}

}  // namespace vel::platform
