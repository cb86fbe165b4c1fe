/*
 * Adds script sources to a policy string by copying it directive by directive, split at ";", and
 * inserting them into the first `script-src`. Everything else passes through unchanged, and a
 * policy that lacks the directive gets one at the end. The functions keep no state and return new
 * strings.
 */
#include "vel/assets/csp.hpp"

#include <vector>

namespace vel::assets {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The directive name: the first token, compared case-insensitively as browsers do.
bool names_script_src(std::string_view directive) {
  constexpr std::string_view name = "script-src";
  directive = trim(directive);
  if (directive.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = directive[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  // The name must end here, or "script-src-elem" would match by its first ten characters.
  return directive.size() == name.size() || is_space(directive[name.size()]);
}

void append_sources(std::string& out, std::span<const std::string_view> sources) {
  for (auto s : sources) {
    out += ' ';
    out += s;
  }
}

}  // namespace

std::string with_script_sources(std::string_view policy, std::span<const std::string_view> sources) {
  std::string out;
  out.reserve(policy.size() + sources.size() * 56);
  bool found = false;
  std::size_t start = 0;
  // The test is <= so that an empty policy or one ending in ";" still gets a last, empty
  // directive, which adds nothing to the output.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = policy.substr(start, end - start);
    // Only the first match is extended, since browsers ignore later repeats of a directive.
    if (!found && names_script_src(directive)) {
      // Sources go straight after the directive's own, before any spaces that close it.
      std::string_view kept = directive;
      while (!kept.empty() && is_space(kept.back())) kept.remove_suffix(1);
      out += kept;
      append_sources(out, sources);
      // Puts back the trailing spaces: adding X to "script-src 'self' ; img-src data:" gives
      // "script-src 'self' X ; img-src data:".
      out += directive.substr(kept.size());
      found = true;
    } else {
      out += directive;
    }
    if (end == policy.size()) break;
    out += ';';
    start = end + 1;
  }
  if (!found) {
    if (!trim(policy).empty()) out += "; ";
    out += "script-src 'self'";
    append_sources(out, sources);
  }
  return out;
}

}  // namespace vel::assets
