#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"

// Puts the maker's model service into the gateway's openclaw.json: the provider entry under
// models.providers.velmora, a default chat model and image model for the agents when none is
// set, and a "<provider>/*" member under agents.defaults.models for every configured provider,
// so that the agents may use all of their models. Every other member of the file stays as it
// was.
namespace vel::gateway {

// The agents' default-model settings may be edited: `agents` is absent or an object and, if
// an object, its `defaults` is absent or an object.
bool agents_defaults_writable(const nlohmann::json& root);
// agents_defaults_writable, and agents.defaults.models is absent or an object.
bool default_models_writable(const nlohmann::json& root);

// A value names a primary model: a text that is not blank, or an object whose `primary` is one.
bool has_primary_model(const nlohmann::json& v);

// How the agents' settings name a model of the maker's service: an id holding "/" is used as
// it is, any other becomes "velmora/<id>".
std::string velmora_model_reference(std::string_view model_id);

// The references of the entry's models that take images (`input` lists "image", `id` is
// text), in list order.
std::vector<std::string> image_model_refs(const nlohmann::json& provider_entry);

// The edit itself: sets the entry and fills in the agent defaults as above. Internal
// "openclaw.json root is not an object" (and no change) for any other document.
VoidResult apply_provider_entry(nlohmann::json& root, nlohmann::json provider_entry);

// Reads openclaw.json, applies apply_provider_entry and replaces the file atomically, with
// rewrite_openclaw_config. Blocking file I/O: call it on the blocking pool. A missing or blank
// file starts from an empty document; a leading byte-order mark is skipped (and not written
// back). Errors (Internal unless said), the file then left as it was:
//   the path error of openclaw_config_path, unchanged;
//   "read openclaw.json: <os error>" when the file exists but cannot be read or is not UTF-8
//     (never treated as missing, which would replace the user's configuration);
//   "parse openclaw.json: <reason>" for text that is not JSON even with comments and
//     trailing commas;
//   config_has_comments_error for a file that holds comments or trailing commas;
//   "openclaw.json root is not an object";
//   "serialize openclaw.json: <reason>" and the errors of write_file_atomic;
//   config_kept_changing_error when other programs kept rewriting the file meanwhile.
VoidResult write_provider_config(const nlohmann::json& provider_entry);

}  // namespace vel::gateway
