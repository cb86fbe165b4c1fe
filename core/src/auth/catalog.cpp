/*
 * Holds a built-in table of models and finds rows in it by id. The JSON text is compiled in and
 * offered in two forms: raw, as written, and as a parsed object that is built on first use and
 * shared from then on. A lookup drops an optional prefix, lower-cases the id and searches the
 * parsed object, handing back a pointer into it or null. Nothing changes the table once it is
 * parsed, so those pointers stay valid until static objects are destroyed at exit.
 */
#include "vel/auth/catalog.hpp"

#include <string>

#include "vel/client/text.hpp"

namespace vel::auth {
namespace {

// One row per model. Prices are per million tokens; efforts are the values the model accepts
// for its reasoning effort. Keep numbers as the service lists them: they are copied into
// openclaw.json as written here.
constexpr std::string_view kCatalogText = R"json(
{
  "claude-haiku-4.5": {"name": "claude-haiku-4.5", "reasoning": false, "input": ["text", "image"], "contextWindow": 204800, "maxTokens": 65536, "cost": {"input": 1, "output": 5, "cacheRead": 0.1, "cacheWrite": 0}},
  "claude-opus-4.6": {"name": "claude-opus-4.6", "reasoning": true, "input": ["text", "image"], "contextWindow": 1000000, "maxTokens": 65536, "cost": {"input": 5, "output": 25, "cacheRead": 0.5, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "claude-opus-4.7": {"name": "claude-opus-4.7", "reasoning": false, "input": ["text", "image"], "contextWindow": 1000000, "maxTokens": 65536, "cost": {"input": 5, "output": 25, "cacheRead": 0.5, "cacheWrite": 0}},
  "claude-opus-4.8": {"name": "claude-opus-4.8", "reasoning": true, "input": ["text", "image"], "contextWindow": 1000000, "maxTokens": 65536, "cost": {"input": 5, "output": 25, "cacheRead": 0.5, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "claude-sonnet-4.6": {"name": "claude-sonnet-4.6", "reasoning": true, "input": ["text", "image"], "contextWindow": 1000000, "maxTokens": 65536, "cost": {"input": 3, "output": 15, "cacheRead": 0.3, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "deepseek-v4-flash": {"name": "deepseek-v4-flash", "reasoning": true, "input": ["text"], "contextWindow": 1000000, "maxTokens": 65536, "cost": {"input": 0.14, "output": 0.28, "cacheRead": 0.0028, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "medium", "high"]}},
  "deepseek-v4-pro": {"name": "deepseek-v4-pro", "reasoning": true, "input": ["text"], "contextWindow": 1000000, "maxTokens": 65536, "cost": {"input": 0.435, "output": 0.87, "cacheRead": 0.003625, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "medium", "high"]}},
  "doubao-seed-2.0-lite": {"name": "doubao-seed-2.0-lite", "reasoning": true, "input": ["text", "image"], "contextWindow": 262144, "maxTokens": 65536, "cost": {"input": 0.09, "output": 0.51, "cacheRead": 0.02, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "doubao-seed-2.0-pro": {"name": "doubao-seed-2.0-pro", "reasoning": true, "input": ["text", "image"], "contextWindow": 262144, "maxTokens": 65536, "cost": {"input": 0.45, "output": 2.24, "cacheRead": 0.09, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "doubao-seed-code": {"name": "doubao-seed-code", "reasoning": true, "input": ["text", "image"], "contextWindow": 262144, "maxTokens": 65536, "cost": {"input": 0.17, "output": 1.12, "cacheRead": 0.034, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "ernie-x1.1-preview": {"name": "ernie-x1.1-preview", "reasoning": true, "input": ["text"], "contextWindow": 65536, "maxTokens": 65536, "cost": {"input": 0.14, "output": 0.56, "cacheRead": 0, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "gemini-2.5-flash-lite": {"name": "gemini-2.5-flash-lite", "reasoning": false, "input": ["text", "image"], "contextWindow": 1000000, "maxTokens": 65536, "cost": {"input": 0.1, "output": 0.4, "cacheRead": 0.01, "cacheWrite": 0}},
  "gemini-3.1-flash-lite": {"name": "gemini-3.1-flash-lite", "reasoning": true, "input": ["text", "image"], "contextWindow": 1048576, "maxTokens": 65536, "cost": {"input": 0.25, "output": 1.5, "cacheRead": 0.025, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "high"]}},
  "gemini-3.1-pro-preview": {"name": "gemini-3.1-pro-preview", "reasoning": true, "input": ["text", "image"], "contextWindow": 1000000, "maxTokens": 65536, "cost": {"input": 2, "output": 12, "cacheRead": 0.2, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "high"]}},
  "gemini-3.5-flash": {"name": "gemini-3.5-flash", "reasoning": true, "input": ["text", "image"], "contextWindow": 1048576, "maxTokens": 65536, "cost": {"input": 1.5, "output": 9, "cacheRead": 0.15, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "high"]}},
  "glm-5.1": {"name": "glm-5.1", "reasoning": true, "input": ["text"], "contextWindow": 204800, "maxTokens": 65536, "cost": {"input": 0.878, "output": 3.51, "cacheRead": 0.1903, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "glm-5v-turbo": {"name": "glm-5v-turbo", "reasoning": true, "input": ["text", "image"], "contextWindow": 204800, "maxTokens": 65536, "cost": {"input": 0.726, "output": 3.19, "cacheRead": 0.1743, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "gpt-5.5": {"name": "gpt-5.5", "reasoning": true, "input": ["text", "image"], "contextWindow": 1048576, "maxTokens": 65536, "cost": {"input": 5, "output": 30, "cacheRead": 0.5, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "minimal", "low", "medium", "high"]}},
  "gpt-5.5-pro": {"name": "gpt-5.5-pro", "reasoning": true, "input": ["text", "image"], "contextWindow": 1050000, "maxTokens": 65536, "cost": {"input": 30, "output": 180, "cacheRead": 0, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "minimal", "low", "medium", "high"]}},
  "grok-4.1-fast": {"name": "grok-4.1-fast", "reasoning": true, "input": ["text", "image"], "contextWindow": 2000000, "maxTokens": 65536, "cost": {"input": 0.2, "output": 0.5, "cacheRead": 0.05, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none"]}},
  "grok-4.3": {"name": "grok-4.3", "reasoning": true, "input": ["text", "image"], "contextWindow": 1000000, "maxTokens": 65536, "cost": {"input": 1.25, "output": 2.5, "cacheRead": 0.2, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "kimi-k2.5": {"name": "kimi-k2.5", "reasoning": true, "input": ["text", "image"], "contextWindow": 262144, "maxTokens": 65536, "cost": {"input": 0.58, "output": 3.02, "cacheRead": 0.1, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "kimi-k2.6": {"name": "kimi-k2.6", "reasoning": true, "input": ["text", "image"], "contextWindow": 262144, "maxTokens": 65536, "cost": {"input": 0.95, "output": 4, "cacheRead": 0.16, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "kimi-k2.7-code": {"name": "kimi-k2.7-code", "reasoning": true, "input": ["text", "image"], "contextWindow": 262144, "maxTokens": 65536, "cost": {"input": 0.95, "output": 4, "cacheRead": 0.19, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "minimax-m2.7": {"name": "minimax-m2.7", "reasoning": true, "input": ["text"], "contextWindow": 204800, "maxTokens": 65536, "cost": {"input": 0.3, "output": 1.2, "cacheRead": 0.06, "cacheWrite": 0.375}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "minimax-m2.7-highspeed": {"name": "minimax-m2.7-highspeed", "reasoning": true, "input": ["text"], "contextWindow": 204800, "maxTokens": 65536, "cost": {"input": 0.611, "output": 2.44, "cacheRead": 0.0611, "cacheWrite": 0.3819}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "minimax-m3": {"name": "minimax-m3", "reasoning": true, "input": ["text", "image"], "contextWindow": 512000, "maxTokens": 65536, "cost": {"input": 0.3, "output": 1.2, "cacheRead": 0.06, "cacheWrite": 0}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "qwen3.6-flash": {"name": "qwen3.6-flash", "reasoning": true, "input": ["text", "image"], "contextWindow": 1000000, "maxTokens": 65536, "cost": {"input": 0.25, "output": 1.5, "cacheRead": 0.025, "cacheWrite": 0.3125}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "qwen3.6-plus": {"name": "qwen3.6-plus", "reasoning": true, "input": ["text", "image"], "contextWindow": 1000000, "maxTokens": 65536, "cost": {"input": 0.5, "output": 3, "cacheRead": 0.05, "cacheWrite": 0.625}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "qwen3.7-max": {"name": "qwen3.7-max", "reasoning": true, "input": ["text"], "contextWindow": 1000000, "maxTokens": 65536, "cost": {"input": 1.25, "output": 3.75, "cacheRead": 0.125, "cacheWrite": 1.5625}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}},
  "qwen3.7-plus": {"name": "qwen3.7-plus", "reasoning": true, "input": ["text", "image"], "contextWindow": 1000000, "maxTokens": 65536, "cost": {"input": 0.4, "output": 1.6, "cacheRead": 0.04, "cacheWrite": 0.5}, "compat": {"supportsReasoningEffort": true, "supportedReasoningEfforts": ["none", "low", "medium", "high"]}}
}
)json";

// Turns the embedded text into one JSON object and reports no syntax error to its caller. A slip
// anywhere in the text costs the whole table, not just one row, and a key written twice leaves a
// single row without complaint. Numbers take the type of their spelling: claude-haiku-4.5 has the
// integer 1 as its input price and the floating-point 0.1 for cacheRead, so code that reads prices
// must accept both.
nlohmann::json parse_catalog() {
  // The nullptr stands for the optional parser callback, which is not used. With exceptions off, a
  // syntax error yields a discarded value instead of a throw. That matters because this runs while
  // a function-local static is being initialised: a throw there would leave the static unbuilt,
  // and each later call would parse and throw again.
  auto parsed = nlohmann::json::parse(kCatalogText.begin(), kCatalogText.end(), nullptr, /*allow_exceptions=*/false);
  // A discarded value is not an object, so this one test covers both text that does not parse and
  // text whose top level is something else, such as an array. With the empty object in its place,
  // model_catalog still returns an object and each lookup ends as it does for an unknown model.
  if (!parsed.is_object()) return nlohmann::json::object();
  return parsed;
}

}  // namespace

// Gives the text byte for byte, with its row order, number spelling and the line breaks just
// inside the raw string's delimiters. The parsed form does not keep all of that: nlohmann::json
// sorts object keys, so "name", first in each row here, comes after "cost" there. The view refers
// to static storage and needs no owner. The text is returned without being parsed, so a caller
// gets it even if model_catalog had to fall back to an empty object.
std::string_view model_catalog_text() { return kCatalogText; }

const nlohmann::json& model_catalog() {
  // Built by the first call; C++ makes other threads that arrive meanwhile wait until it is ready,
  // so no lock is needed here. It has to stay const: lookup_catalog_model gives out pointers to
  // its elements, and threads may read them together only while nobody writes. A caller that wants
  // to alter a row must work on its own copy.
  static const nlohmann::json catalog = parse_catalog();
  return catalog;
}

// Accepts an id with or without the prefix. The row returned is borrowed from the static catalog,
// so callers must not delete it, and must test for null before using it. Only a whole key matches,
// with no fallback to a similar name: "gpt-5.5" finds its own row and not that of "gpt-5.5-pro",
// while "gpt-5" finds nothing.
const nlohmann::json* lookup_catalog_model(std::string_view model_id) {
  // The prefix is compared before the id is lower-cased, so it has to match in exact case;
  // otherwise it stays part of the key that is searched. It is removed once at most. Only this
  // local view is shortened, not the caller's string, and an id that consists of the prefix alone
  // becomes empty, which matches no row.
  if (model_id.starts_with(kVelmoraModelPrefix)) model_id.remove_prefix(kVelmoraModelPrefix.size());
  // Must be a reference: a plain auto would copy the whole table, and the pointer returned below
  // would dangle as soon as the function ended.
  const auto& catalog = model_catalog();
  // The search is case-sensitive and the rows' keys are all in lower case, so folding the id is
  // enough: "Claude-Opus-4.6" finds "claude-opus-4.6". A row added with a capital letter in its
  // key could never be found. Use find here, not operator[], which on a const object requires the
  // key to exist.
  auto it = catalog.find(ascii_lower(model_id));
  // &*it is the address of the element inside the catalog, not of a copy, which is what lets it
  // outlive this call.
  return it == catalog.end() ? nullptr : &*it;
}

}  // namespace vel::auth
