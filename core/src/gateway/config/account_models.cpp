/*
 * Answers questions about the models in an openclaw.json document without changing it: which model
 * ids the account provider lists, whether its entries are out of step with the catalogue, and
 * whether the default models lack a wildcard for some provider. The lookups go down one member at
 * a time and give null when a level is missing, so an incomplete document leads to an empty or
 * false answer rather than an exception.
 */
#include "vel/gateway/config/account_models.hpp"

#include <algorithm>
#include <string_view>

#include "json_members.hpp"
#include "vel/auth/catalog.hpp"
#include "vel/auth/provider.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/provider_config.hpp"

namespace vel::gateway {
namespace {

using Json = nlohmann::json;
using detail::member;
using detail::object_member;

// models.providers, when it is an object.
const Json* providers_of(const Json& root) {
  const Json* models = object_member(root, "models");
  return models ? object_member(*models, "providers") : nullptr;
}

// models.providers.velmora, whatever it holds.
const Json* account_provider_of(const Json& root) {
  const Json* providers = providers_of(root);
  return providers ? member(*providers, auth::kVelmoraProviderId) : nullptr;
}

bool is_non_empty_list(const Json* v) { return v && v->is_array() && !v->empty(); }

// The catalogue's reasoning efforts for the entry's model; null when the entry has no text id,
// the catalogue does not know the model or gives it no efforts.
const Json* catalogue_efforts(const Json& entry) {
  const Json* id = member(entry, "id");
  if (!id || !id->is_string()) return nullptr;
  const Json* known = auth::lookup_catalog_model(id->get_ref<const std::string&>());
  if (!known) return nullptr;
  const Json* compat = object_member(*known, "compat");
  return compat ? member(*compat, "supportedReasoningEfforts") : nullptr;
}

// An entry without a non-empty `input` list is stale whatever its model. Otherwise it is stale
// only when the catalogue names efforts and the entry's own list is absent or differs. JSON arrays
// compare in order, so the same efforts in another order count as a difference.
bool entry_stale(const Json& entry) {
  if (!is_non_empty_list(member(entry, "input"))) return true;
  const Json* wanted = catalogue_efforts(entry);
  if (!wanted) return false;
  const Json* compat = object_member(entry, "compat");
  const Json* have = compat ? member(*compat, "supportedReasoningEfforts") : nullptr;
  return !have || *have != *wanted;
}

}  // namespace

std::optional<Json> read_config_for_model_refresh() { return load_openclaw_config(); }

std::vector<std::string> configured_account_model_ids(const Json& root) {
  const Json* provider = account_provider_of(root);
  return provider ? auth::model_ids_of(*provider) : std::vector<std::string>();
}

// Order and repeats do not matter: {b, a, a} equals {a, b}. The sort is needed because std::unique
// removes only neighbouring duplicates.
bool same_model_id_set(std::span<const std::string> a, std::span<const std::string> b) {
  std::vector<std::string> x(a.begin(), a.end());
  std::vector<std::string> y(b.begin(), b.end());
  for (auto* v : {&x, &y}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  return x == y;
}

bool account_model_entries_stale(const Json& root) {
  const Json* provider = account_provider_of(root);
  const Json* entries = provider ? member(*provider, "models") : nullptr;
  if (!is_non_empty_list(entries)) return false;
  return std::any_of(entries->begin(), entries->end(), [](const Json& e) { return entry_stale(e); });
}

bool default_model_wildcards_missing(const Json& root) {
  const Json* providers = providers_of(root);
  if (!providers || providers->empty() || !default_models_writable(root)) return false;
  const Json* agents = object_member(root, "agents");
  const Json* defaults = agents ? object_member(*agents, "defaults") : nullptr;
  const Json* allowed = defaults ? object_member(*defaults, "models") : nullptr;
  if (!allowed) return true;
  for (const auto& [id, _] : providers->items())
    if (!allowed->contains(id + "/*")) return true;
  return false;
}

}  // namespace vel::gateway
