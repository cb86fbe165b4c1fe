// Gateway message values the chat tests build.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vel::chat::test {

// An assistant message whose content is one text item.
inline nlohmann::json text_message(const std::string& text) {
  return {{"role", "assistant"}, {"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}};
}

}  // namespace vel::chat::test
