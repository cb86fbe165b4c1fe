#pragma once

#include <nlohmann/json.hpp>

namespace vel::gateway {

// A document written as JSON text in a test.
inline nlohmann::json j(const char* text) { return nlohmann::json::parse(text); }

}  // namespace vel::gateway
