#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// When the account's provider entry in openclaw.json has fallen behind the account. The
// refresh (local/account_model_refresh.hpp) rewrites the entry only when one of these
// says so; it never adds an entry to a configuration that has none.
namespace vel::gateway {

// openclaw.json as written, for the refresh's checks: load_openclaw_config, so none when the
// path cannot be resolved or the file is missing, unreadable or not JSON. A file with comments
// or trailing commas is read; should it need a rewrite, the provider writer refuses it with
// the reason, which the refresh then reports.
std::optional<nlohmann::json> read_config_for_model_refresh();

// The model ids of models.providers.velmora (the entry's `models` list); empty when the
// document has no such entry.
std::vector<std::string> configured_account_model_ids(const nlohmann::json& root);

// The two lists name the same set of ids (order and repeats do not matter).
bool same_model_id_set(std::span<const std::string> a, std::span<const std::string> b);

// A model entry of the account's provider is out of date: it has no non-empty `input` list,
// or the catalogue gives its model reasoning efforts that its compat does not hold exactly.
// False when there is no non-empty list of entries.
bool account_model_entries_stale(const nlohmann::json& root);

// agents.defaults.models lacks the "<provider>/*" member of a configured provider (or is
// missing). False when models.providers is not a non-empty object or the defaults may not be
// edited.
bool default_model_wildcards_missing(const nlohmann::json& root);

}  // namespace vel::gateway
