/*
 * Checks agent ids: after trimming, 1 to 128 ASCII letters, digits, `_` or `-` are accepted and
 * returned as a copy. Anything else, a missing value included, gives nullopt.
 */
#include "vel/client/agent_id.hpp"

#include <algorithm>

#include "vel/client/text.hpp"

namespace vel {
namespace {

constexpr std::size_t kMaxAgentIdBytes = 128;

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::optional<std::string> normalize_agent_id(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const std::string_view t = trim(*value);
  if (t.empty() || t.size() > kMaxAgentIdBytes) return std::nullopt;
  if (!std::ranges::all_of(t, is_id_char)) return std::nullopt;
  return std::string(t);
}

}  // namespace vel
