#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/auth/profile.hpp"

// The provider entry by which the gateway reaches the maker's model service: the JSON object
// that goes under models.providers.velmora in openclaw.json.
//
//   {"api": "openai-completions", "apiKey": <key>, "baseUrl": <model service>/v1,
//    "models": [{"id", "name", "input", ...catalogue values}, ...]}
//
// nlohmann::json keeps object keys sorted, which is also the order openclaw.json is written in.
namespace vel::auth {

inline constexpr std::string_view kProviderApi = "openai-completions";

// The entry for an API key and model ids (in the order given, duplicates kept). Each model
// gets `id` and `name` exactly as given, and the catalogue's reasoning, input, contextWindow,
// maxTokens, cost and compat where the catalogue has them; `input` is ["text"] when it has
// none. `baseUrl` is the model service address of this build. Cannot fail.
nlohmann::json build_velmora_provider(std::string_view api_key, std::span<const std::string> model_ids);

// The model service address this build was made with; VEL_MODEL_BASE_URL instead when set
// (tests).
std::string_view model_service_base_url();

// The entry for the account's API key: the last key with status 1, else the last key; its
// model ids, or the membership's when the key lists none. None when there is no key.
std::optional<nlohmann::json> provider_from_profile(const Profile& profile);

// The model ids a JSON list names: text elements whole, objects by a text `id`, or when they
// have no `id` by a text `model`; everything else skipped. Not a list: no ids. Ids are kept
// as written (not trimmed, lower-cased or de-duplicated).
std::vector<std::string> model_ids(const nlohmann::json& v);
// model_ids of the value's `models` member (missing counts as null), e.g. of a provider entry.
std::vector<std::string> model_ids_of(const nlohmann::json& v);

}  // namespace vel::auth
