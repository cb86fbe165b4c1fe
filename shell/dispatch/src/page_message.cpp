/*
 * Reads one text posted by the page and sorts it into a call, a refusal, a drawn notice or
 * nothing. The text is parsed with a depth limit, then the id is looked up, because only a message
 * with an id can be refused by name. From there each failed check ends in the same malformed
 * refusal, and a message that passes them all becomes a call with its arguments as JSON text.
 */
#include "vel/dispatch/page_message.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "vel/client/json.hpp"

namespace vel::dispatch {
namespace {

using Json = nlohmann::json;

// The text as JSON, values nested past the limit left out (and noted): a deep text never
// becomes a deep value that later code would walk recursively. None when it is not JSON.
std::optional<Json> parse_bounded(std::string_view text, bool& too_deep) {
  too_deep = false;
  const Json::parser_callback_t keep = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    if (static_cast<std::size_t>(depth) <= kPageMessageMaxDepth) return true;
    // End events need no note: their start came at the same depth and has already set the flag.
    if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start ||
        event == Json::parse_event_t::value || event == Json::parse_event_t::key)
      too_deep = true;
    return false;
  };
  Json value = Json::parse(text.begin(), text.end(), keep, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error comes back as a discarded value instead of a throw.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

PageRefusal malformed(std::int64_t id) { return PageRefusal{id, std::string(kMalformedMessageText)}; }

// From 1 to 32 lower-case ASCII letters: "chat" passes, "Chat" and "chat-2" do not.
bool is_screen_name(std::string_view s) {
  return !s.empty() && s.size() <= 32 && std::ranges::all_of(s, [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

PageMessage read_page_message(std::string_view text) {
  bool too_deep = false;
  const auto message = parse_bounded(text, too_deep);
  if (!message) return PageDropped{};
  const auto id = json::int_member(*message, "id");
  if (!id) {
    const auto screen = json::string_member(*message, "screen");
    if (json::string_member(*message, "kind") == "drawn" && screen && is_screen_name(*screen))
      return PageDrawn{std::string(*screen)};
    return PageDropped{};
  }
  if (too_deep) return malformed(*id);
  if (json::string_member(*message, "kind") != "invoke") return malformed(*id);
  const auto cmd = json::string_member(*message, "cmd");
  if (!cmd) return malformed(*id);
  std::string args = "{}";
  if (const Json* given = json::member(*message, "args")) {
    // The arguments are written anew from the parsed value, and nlohmann::json sorts object keys,
    // so {"b":1,"a":2} goes on as {"a":2,"b":1}.
    auto written = json::dump(*given);
    if (!written) return malformed(*id);
    args = std::move(*written);
  }
  return PageCall{*id, std::string(*cmd), std::move(args)};
}

std::ostream& operator<<(std::ostream& os, const PageMessage& m) {
  if (const auto* call = std::get_if<PageCall>(&m))
    return os << "call{id=" << call->id << " cmd=" << call->cmd << " args=" << call->args_json << "}";
  if (const auto* refusal = std::get_if<PageRefusal>(&m))
    return os << "refusal{id=" << refusal->id << " error=" << refusal->error << "}";
  if (const auto* drawn = std::get_if<PageDrawn>(&m)) return os << "drawn{screen=" << drawn->screen << "}";
  // An alternative added to the variant without a branch above would print as dropped too.
  return os << "dropped";
}

}  // namespace vel::dispatch
