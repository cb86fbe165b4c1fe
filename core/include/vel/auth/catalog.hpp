#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

// The built-in catalogue of the models the maker's model service offers: for each model what
// the gateway needs to know about it (reasoning, input kinds, context and output sizes,
// prices, reasoning-effort settings). It is JSON text compiled into the program, keyed by the
// model id in lower case; numbers are kept as the text writes them.
namespace vel::auth {

// The provider id of the maker's model service in the gateway's configuration.
inline constexpr std::string_view kVelmoraProviderId = "velmora";
// A model reference to that provider starts with this.
inline constexpr std::string_view kVelmoraModelPrefix = "velmora/";

// The catalogue as compiled in.
std::string_view model_catalog_text();

// The catalogue, parsed on first use (concurrent first callers wait for one parse) and only
// read afterwards. Empty when the text is not a JSON object.
const nlohmann::json& model_catalog();

// The catalogue entry of a model id: "velmora/" (exactly, case-sensitive) is dropped from the
// front, ASCII letters are lower-cased, and the rest is looked up. Null when there is none.
// The entry lives as long as the process.
const nlohmann::json* lookup_catalog_model(std::string_view model_id);

}  // namespace vel::auth
