#include "vel/gateway/config/provider_config.hpp"

#include <filesystem>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "json_members.hpp"
#include "vel/auth/catalog.hpp"
#include "vel/client/text.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/state_dir.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using detail::member;

CoreError root_error() { return CoreError::internal("openclaw.json root is not an object"); }

// The document to edit (an empty one for no file): read as every reader of the file reads it,
// but a file with comments or trailing commas is refused (we could not write them back).
Result<Json> root_of(const fs::path& path, const OpenclawConfigFile& file) {
  if (file.has_comments) return fail(config_has_comments_error(path));
  if (!file.doc) return Json::object();
  if (!file.doc->is_object()) return fail(root_error());
  return *file.doc;
}

bool is_blank_text(const Json& v) { return !v.is_string() || trim(v.get_ref<const std::string&>()).empty(); }

// The member `key` of the object `v`, made an object (inserted, or replacing another value).
Json& object_at(Json& v, const char* key) {
  Json& m = v[key];
  if (!m.is_object()) m = Json::object();
  return m;
}

// The id of the entry's first model: its `id` when text, else the element itself when text.
// Later elements are not tried.
std::optional<std::string> first_model_id(const Json& provider_entry) {
  const Json* models = member(provider_entry, "models");
  if (!models || !models->is_array() || models->empty()) return std::nullopt;
  const Json& first = models->front();
  if (const Json* id = member(first, "id"); id && id->is_string()) return id->get<std::string>();
  if (first.is_string()) return first.get<std::string>();
  return std::nullopt;
}

bool lists_image_input(const Json& model) {
  const Json* input = member(model, "input");
  if (!input || !input->is_array()) return false;
  for (const auto& kind : *input)
    if (kind.is_string() && kind.get_ref<const std::string&>() == "image") return true;
  return false;
}

}  // namespace

bool agents_defaults_writable(const Json& root) {
  const Json* agents = member(root, "agents");
  if (!agents) return true;
  if (!agents->is_object()) return false;
  const Json* defaults = member(*agents, "defaults");
  return !defaults || defaults->is_object();
}

bool default_models_writable(const Json& root) {
  if (!agents_defaults_writable(root)) return false;
  const Json* agents = member(root, "agents");
  const Json* defaults = agents ? member(*agents, "defaults") : nullptr;
  const Json* models = defaults ? member(*defaults, "models") : nullptr;
  return !models || models->is_object();
}

bool has_primary_model(const Json& v) {
  if (v.is_string()) return !is_blank_text(v);
  const Json* primary = member(v, "primary");
  return primary && !is_blank_text(*primary);
}

std::string velmora_model_reference(std::string_view model_id) {
  if (model_id.find('/') != std::string_view::npos) return std::string(model_id);
  return fmt::format("{}/{}", auth::kVelmoraProviderId, model_id);
}

std::vector<std::string> image_model_refs(const Json& provider_entry) {
  std::vector<std::string> refs;
  const Json* models = member(provider_entry, "models");
  if (!models || !models->is_array()) return refs;
  for (const auto& model : *models) {
    const Json* id = member(model, "id");
    if (id && id->is_string() && lists_image_input(model))
      refs.push_back(velmora_model_reference(id->get_ref<const std::string&>()));
  }
  return refs;
}

VoidResult apply_provider_entry(Json& root, Json provider_entry) {
  if (!root.is_object()) return fail(root_error());
  // Read before the entry moves into the tree.
  std::optional<std::string> chat_model = first_model_id(provider_entry);
  std::vector<std::string> image_refs = image_model_refs(provider_entry);

  Json& providers = object_at(object_at(root, "models"), "providers");
  providers[std::string(auth::kVelmoraProviderId)] = std::move(provider_entry);

  if (agents_defaults_writable(root)) {
    // Looked up afresh each time: `agents` and `defaults` are created only when a step writes.
    auto defaults_value = [&](const char* key) -> Json {
      const Json* agents = member(root, "agents");
      const Json* defaults = agents ? member(*agents, "defaults") : nullptr;
      const Json* v = defaults ? member(*defaults, key) : nullptr;
      return v ? *v : Json();
    };
    auto defaults = [&]() -> Json& { return object_at(object_at(root, "agents"), "defaults"); };

    if (!has_primary_model(defaults_value("model")) && chat_model)
      defaults()["model"] = velmora_model_reference(*chat_model);

    if (!has_primary_model(defaults_value("imageModel")) && !image_refs.empty()) {
      Json image = {{"primary", image_refs[0]}};
      // Only the second reference, by design: one fallback, not the whole list.
      if (image_refs.size() >= 2) image["fallbacks"] = Json::array({image_refs[1]});
      defaults()["imageModel"] = std::move(image);
    }
  }

  if (default_models_writable(root)) {
    std::vector<std::string> wildcards;
    for (const auto& [provider, _] : root["models"]["providers"].items()) wildcards.push_back(provider + "/*");
    Json& allowed = object_at(object_at(object_at(root, "agents"), "defaults"), "models");
    for (const auto& w : wildcards)
      if (!allowed.contains(w)) allowed[w] = Json::object();
  }
  return {};
}

VoidResult write_provider_config(const Json& provider_entry) {
  auto path = openclaw_config_path();
  if (!path) return fail(std::move(path.error()));

  auto edit = [&](const OpenclawConfigFile& file) -> Result<std::optional<Json>> {
    auto root = root_of(*path, file);
    if (!root) return fail(std::move(root.error()));
    if (auto applied = apply_provider_entry(*root, provider_entry); !applied) return fail(std::move(applied.error()));
    return std::optional<Json>(std::move(*root));
  };
  return rewrite_openclaw_config(*path, edit);
}

}  // namespace vel::gateway
