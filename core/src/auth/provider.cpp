#include "vel/auth/provider.hpp"

#include <array>
#include <cstdlib>

#include "vel/auth/catalog.hpp"
#include "vel/client/build_settings.hpp"

namespace vel::auth {
namespace {

using Json = nlohmann::json;

// The catalogue members copied into a model object; the catalogue's `name` is not (the
// model is named by the id as requested).
constexpr std::array<std::string_view, 6> kCopiedMembers{"reasoning", "input",  "contextWindow",
                                                         "maxTokens", "cost", "compat"};

Json model_object(const std::string& id) {
  Json model = Json::object();
  model["id"] = id;
  model["name"] = id;
  if (const Json* entry = lookup_catalog_model(id)) {
    for (std::string_view key : kCopiedMembers) {
      auto it = entry->find(key);
      if (it != entry->end()) model[std::string(key)] = *it;
    }
  }
  if (!model.contains("input")) model["input"] = Json::array({"text"});
  return model;
}

// The key we give the gateway: the last with status 1 in the service's order, else the last.
const ApiKey* chosen_key(const std::vector<ApiKey>& keys) {
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    if (it->status == 1) return &*it;
  return keys.empty() ? nullptr : &keys.back();
}

}  // namespace

std::string_view model_service_base_url() {
  // Tests point the gateways the program provisions at a model service of theirs.
  if (const char* v = std::getenv("VEL_MODEL_BASE_URL"); v && *v) return v;
  return build::model_service_base_url;
}

Json build_velmora_provider(std::string_view api_key, std::span<const std::string> model_ids) {
  Json models = Json::array();
  for (const auto& id : model_ids) models.push_back(model_object(id));
  Json entry = Json::object();
  entry["baseUrl"] = std::string(model_service_base_url());
  entry["apiKey"] = std::string(api_key);
  entry["api"] = std::string(kProviderApi);
  entry["models"] = std::move(models);
  return entry;
}

std::optional<Json> provider_from_profile(const Profile& profile) {
  const ApiKey* key = chosen_key(profile.api_keys);
  if (!key) return std::nullopt;
  auto ids = model_ids(key->models);
  if (ids.empty() && profile.membership) ids = model_ids(profile.membership->models);
  return build_velmora_provider(key->key, ids);
}

std::vector<std::string> model_ids(const Json& v) {
  std::vector<std::string> ids;
  if (!v.is_array()) return ids;
  for (const auto& element : v) {
    if (element.is_string()) {
      ids.push_back(element.get<std::string>());
    } else if (element.is_object()) {
      // An object with an `id` is named by it alone: a non-text `id` does not fall back to `model`.
      auto id = element.find("id");
      const Json* name = id != element.end() ? &*id : nullptr;
      if (!name) {
        auto model = element.find("model");
        if (model != element.end()) name = &*model;
      }
      if (name && name->is_string()) ids.push_back(name->get<std::string>());
    }
  }
  return ids;
}

std::vector<std::string> model_ids_of(const Json& v) {
  auto it = v.is_object() ? v.find("models") : v.end();
  return it == v.end() ? std::vector<std::string>() : model_ids(*it);
}

}  // namespace vel::auth
