#include "vel/dispatch/builtins.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "vel/dispatch/opener.hpp"

namespace vel::dispatch {
namespace {

using nlohmann::json;

Answer value(const json& v) { return Answer{true, v.dump()}; }
Answer null_answer() { return Answer{true, "null"}; }

// The argument object, or an empty one when the text is not an object (the built-ins read
// every key as optional and fall back to a default).
json args_of(std::string_view text) {
  json args = json::parse(text, nullptr, false);
  return args.is_object() ? args : json::object();
}

Answer app(const AppIdentity& id, std::string_view command) {
  if (command == "name") return value(id.name);
  if (command == "version") return value(id.version);
  if (command == "identifier") return value(id.identifier);
  return error_answer(unavailable_text("app", command));
}

Answer window(BuiltinPort& port, std::string_view command, const json& args) {
  if (command == "is_focused") return value(port.window_is_focused());
  if (command == "is_visible") return value(port.window_is_visible());
  if (command == "title") return value(port.window_title());
  if (command == "request_user_attention") {
    // value: 1 critical, 2 informational, null (or absent) withdraws the request.
    const json v = args.contains("value") ? args["value"] : json();
    if (v.is_null()) {
      port.request_attention(std::nullopt);
    } else if (v == 1) {
      port.request_attention(Attention::critical);
    } else if (v == 2) {
      port.request_attention(Attention::informational);
    } else {
      return error_answer(fmt::format("unknown attention type {}", v.dump()));
    }
    return null_answer();
  }
  return error_answer(unavailable_text("window", command));
}

}  // namespace

std::string unavailable_text(std::string_view group, std::string_view command) {
  return fmt::format("Command plugin:{}|{} is not available in this build", group, command);
}

Answer Builtins::call(std::string_view group, std::string_view command, std::string_view args_json) {
  const json args = args_of(args_json);
  if (group == "app") return app(identity_, command);
  if (group == "window") return window(port_, command, args);
  if (group == "event") {
    // The page keeps its listeners itself: a listener gets an id here so that it can be
    // named again when it goes, and the events reach the page through its one channel.
    if (command == "listen") return value(next_listener_.fetch_add(1));
    if (command == "unlisten") return null_answer();
    if (command == "emit" || command == "emit_to") {
      const json name = args.value("event", json());
      if (!name.is_string()) return error_answer("event name missing");
      port_.emit_to_page(name.get<std::string>(), args.contains("payload") ? args["payload"].dump() : "null");
      return null_answer();
    }
  }
  if (group == "shell" && command == "open") {
    const json path = args.value("path", json());
    const std::string address = path.is_string() ? path.get<std::string>() : "";
    if (auto allowed = check_opener(address); !allowed) return error_answer(allowed.error());
    if (auto opened = port_.open_address(address_for_system(address)); !opened) return error_answer(opened.error());
    return null_answer();
  }
  return error_answer(unavailable_text(group, command));
}

}  // namespace vel::dispatch
