#include "vel/gateway/log_tail.hpp"

#include <algorithm>
#include <fstream>

#include "vel/client/text.hpp"
#include "vel/gateway/state_dir.hpp"

namespace vel::gateway {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// How many bytes at s[i] form a well-formed sequence (0 when they do not), and, for an
// ill-formed one, how long its longest well-formed prefix is, so that the whole prefix is
// replaced by a single U+FFFD.
struct Scan {
  std::size_t valid = 0;   // length of a complete well-formed sequence, or 0
  std::size_t skip = 1;    // bytes to replace when it is not well-formed
};

Scan scan(std::string_view s, std::size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {1, 1};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlongs
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;  // no overlongs
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1};
  }
  std::size_t k = 1;
  for (; k < need && i + k < s.size(); ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    bool ok = k == 1 ? (b >= lo && b <= hi) : is_continuation(b);
    if (!ok) break;
  }
  if (k == need) return {need, need};
  return {0, k};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    Scan sc = scan(bytes, i);
    if (sc.valid) {
      out.append(bytes.substr(i, sc.valid));
      i += sc.valid;
    } else {
      out.append(kReplacement);
      i += sc.skip;
    }
  }
  return out;
}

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
