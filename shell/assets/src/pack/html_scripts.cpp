// The script elements of an HTML document, read just well enough for the documents our front
// end build writes: tags, quoted or bare attribute values, raw script text up to </script>.
#include <optional>

#include "vel/assets/pack.hpp"

namespace vel::assets::pack {
namespace {

// Folds ASCII letters only and one byte for one byte, so positions found in folded text hold in
// the original.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Position of `needle` (lower case) in `hay` from `from`, ignoring case.
std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from) {
  // Written as a sum because `hay.size() - needle.size()` would wrap around when the text is
  // shorter than the needle.
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// An absent `src` marks an inline script; an attribute with an empty value still counts as
// present. `text` is a view into the document, which must outlive it.
struct ScriptElement {
  std::optional<std::string> src;
  std::string_view text;
};

// Reads the attributes between "<script" and ">"; returns the position after ">".
std::size_t read_attributes(std::string_view html, std::size_t pos, std::optional<std::string>& src) {
  while (pos < html.size()) {
    while (pos < html.size() && (is_space(html[pos]) || html[pos] == '/')) ++pos;
    if (pos >= html.size()) break;
    if (html[pos] == '>') return pos + 1;
    // A name also ends at "/" or ">", so "<script defer>" yields the name "defer" with an empty
    // value and leaves the ">" for the next round to find.
    std::size_t name_start = pos;
    while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/') ++pos;
    std::string name;
    for (char c : html.substr(name_start, pos - name_start)) name += lower(c);
    while (pos < html.size() && is_space(html[pos])) ++pos;
    std::string value;
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && is_space(html[pos])) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const char quote = html[pos++];
        // Looks for the same quote that opened the value, so a ">" or the other kind of quote
        // inside it does not end the tag.
        const std::size_t end = html.find(quote, pos);
        // An unclosed quote uses up the rest of the document, which leaves the element with empty
        // text.
        if (end == std::string_view::npos) return html.size();
        value = html.substr(pos, end - pos);
        pos = end + 1;
      } else {
        // A bare value may contain "/", as in src=/assets/x.js, so only a space or ">" ends it.
        const std::size_t start = pos;
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
        value = html.substr(start, pos - start);
      }
    }
    if (name == "src") src = std::move(value);
  }
  return html.size();
}

std::vector<ScriptElement> script_elements(std::string_view html) {
  std::vector<ScriptElement> out;
  std::size_t pos = 0;
  while ((pos = find_ci(html, "<script", pos)) != std::string_view::npos) {
    // Steps over the 7 characters of "<script", which also makes sure that the search moves on
    // when the match is rejected below.
    pos += 7;
    if (pos < html.size() && !is_space(html[pos]) && html[pos] != '>' && html[pos] != '/') continue;  // <scripts…
    ScriptElement el;
    pos = read_attributes(html, pos, el.src);
    const std::size_t close = find_ci(html, "</script", pos);
    // Without a closing tag the script runs to the end of the document.
    const std::size_t end = close == std::string_view::npos ? html.size() : close;
    el.text = html.substr(pos, end - pos);
    out.push_back(std::move(el));
    // Resuming at the closing tag keeps a "<script" written inside the script text from being
    // taken for another element.
    pos = end;
  }
  return out;
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> out;
  for (const auto& el : script_elements(html)) {
    // The text is passed on untrimmed, because browsers hash the exact characters between the
    // tags, spaces and line breaks included.
    if (!el.src) out.push_back(el.text);
  }
  return out;
}

std::vector<std::string> script_sources(std::string_view html) {
  std::vector<std::string> out;
  for (auto& el : script_elements(html)) {
    if (el.src) out.push_back(std::move(*el.src));
  }
  return out;
}

}  // namespace vel::assets::pack
