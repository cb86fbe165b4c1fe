/*
 * Turns locale names into language tags for the page, in the order given, by trimming each name,
 * checking its shape and dropping what does not fit or repeats.
 */
#include "vel/dispatch/page_languages.hpp"

#include <algorithm>

namespace vel::dispatch {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

// "ll" or "lll", then optionally "_RR" (letters or digits); nothing else.
std::string tag_of(std::string name) {
  // Drops a codeset or modifier: "sr_RS.UTF-8@latin" becomes "sr_RS". With neither, the search
  // gives npos and substr keeps the whole name.
  name = name.substr(0, name.find_first_of(".@"));
  const auto sep = name.find('_');
  const std::string lang = name.substr(0, sep);
  if (lang.size() < 2 || lang.size() > 3 || !std::ranges::all_of(lang, is_alpha)) return {};
  if (sep == std::string::npos) return lang;
  const std::string region = name.substr(sep + 1);
  if (region.empty() || region.size() > 8 || !std::ranges::all_of(region, is_alnum)) return {};
  return lang + "-" + region;
}

}  // namespace

std::vector<std::string> page_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> out;
  for (const auto& name : locale_names) {
    if (name == "C" || name == "POSIX") continue;
    std::string tag = tag_of(name);
    // The first occurrence keeps its place: "de_DE.UTF-8" and "de_DE" give a single "de-DE".
    if (!tag.empty() && std::ranges::find(out, tag) == out.end()) out.push_back(std::move(tag));
  }
  return out;
}

}  // namespace vel::dispatch
