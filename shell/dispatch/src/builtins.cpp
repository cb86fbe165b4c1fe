#include "vel/dispatch/builtins.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "vel/client/json.hpp"
#include "vel/dispatch/opener.hpp"

namespace vel::dispatch {
namespace {

using Json = nlohmann::json;

// A value as the answer's JSON; a value that cannot be written (text that is not UTF-8) is
// answered as an error instead of throwing.
Answer value(const Json& v) {
  auto text = json::dump(v);
  if (!text) return error_answer(text.error().message);
  return Answer{true, std::move(*text)};
}
Answer null_answer() { return Answer{true, "null"}; }

// The argument object, or an empty one when the text is not an object (the built-ins read
// every key as optional and fall back to a default). The text is the page's: read without
// exceptions, and nothing deeper than the page ever sends.
Json args_of(std::string_view text) {
  auto args = json::parse_strict(text);
  return args && args->is_object() ? std::move(*args) : Json::object();
}

Answer app(const AppIdentity& id, std::string_view command) {
  if (command == "name") return value(id.name);
  if (command == "version") return value(id.version);
  if (command == "identifier") return value(id.identifier);
  return error_answer(unavailable_text("app", command));
}

Answer window(BuiltinPort& port, std::string_view command, const Json& args) {
  if (command == "is_focused") return value(port.window_is_focused());
  if (command == "is_visible") return value(port.window_is_visible());
  if (command == "title") return value(port.window_title());
  if (command == "request_user_attention") {
    // value: 1 critical, 2 informational, null (or absent) withdraws the request.
    const Json* v = json::member(args, "value");
    if (!v || v->is_null()) {
      port.request_attention(std::nullopt);
    } else if (*v == 1) {
      port.request_attention(Attention::critical);
    } else if (*v == 2) {
      port.request_attention(Attention::informational);
    } else {
      return error_answer(fmt::format("unknown attention type {}", json::dump(*v).value_or("?")));
    }
    return null_answer();
  }
  return error_answer(unavailable_text("window", command));
}

}  // namespace

std::string unavailable_text(std::string_view group, std::string_view command) {
  return fmt::format("Command plugin:{}|{} is not available in this build", group, command);
}

// The updater's own texts (its errors and its offer) reach the page as they are.
Answer Builtins::updater(std::string_view command) {
  if (updater_ && command == "check") {
    auto found = updater_->check();
    if (!found) return error_answer(found.error());
    auto offer = updater::offer_json(*found);
    return offer ? Answer{true, std::move(*offer)} : error_answer(offer.error());
  }
  if (updater_ && command == "download_and_install") {
    auto installed = updater_->install_found();
    return installed ? null_answer() : error_answer(installed.error());
  }
  return error_answer(unavailable_text("updater", command));
}

Answer Builtins::call(std::string_view group, std::string_view command, std::string_view args_json) {
  if (group == "updater") return updater(command);
  const Json args = args_of(args_json);
  if (group == "app") return app(identity_, command);
  if (group == "window") return window(port_, command, args);
  if (group == "event") {
    // The page keeps its listeners itself: a listener gets an id here so that it can be
    // named again when it goes, and the events reach the page through its one channel.
    if (command == "listen") return value(next_listener_.fetch_add(1));
    if (command == "unlisten") return null_answer();
    if (command == "emit" || command == "emit_to") {
      const auto name = json::string_member(args, "event");
      if (!name) return error_answer("event name missing");
      const Json* payload = json::member(args, "payload");
      auto payload_json = payload ? json::dump(*payload) : std::expected<std::string, json::JsonError>("null");
      if (!payload_json) return error_answer(payload_json.error().message);
      port_.emit_to_page(std::string(*name), *payload_json);
      return null_answer();
    }
  }
  if (group == "shell" && command == "open") {
    const std::string address(json::string_member(args, "path").value_or(""));
    if (auto allowed = check_opener(address); !allowed) return error_answer(allowed.error());
    if (auto opened = port_.open_address(address_for_system(address)); !opened) return error_answer(opened.error());
    return null_answer();
  }
  return error_answer(unavailable_text(group, command));
}

}  // namespace vel::dispatch
