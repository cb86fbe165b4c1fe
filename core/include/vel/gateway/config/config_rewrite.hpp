#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"

// The two rewrites of openclaw.json for the managed local gateway. Each is a pure edit of a
// document, tested on its own, and a file wrapper that runs read, edit and write with
// rewrite_openclaw_config (under openclaw_config_mutex(), the edit made again on top of a
// change another program made meanwhile) and replaces the file atomically. A file we cannot read or parse, or
// one whose comments a rewrite would drop, is never replaced, so a hand-edited configuration
// is never lost.
namespace vel::gateway {

// Random bytes in a fresh shared token (written as twice as many hex digits).
inline constexpr std::size_t kGatewayTokenBytes = 32;

// kGatewayTokenBytes from the operating system's random source, as lower-case hex.
Result<std::string> generate_gateway_token();

// Local mode with token authentication: gateway.mode = "local" and gateway.auth replaced by
// exactly {mode: "token", token}; then the session-isolation edits, the DingTalk legacy keys
// removed and, when the state folder is known, the main-agent fix. Every other key stays.
// Internal "openclaw.json root is not an object" for any other document (left unchanged).
VoidResult apply_local_gateway_config(nlohmann::json& config, std::string token,
                                      const std::optional<std::filesystem::path>& state_dir);

// Rewrites openclaw.json with apply_local_gateway_config, keeping an existing token
// (gateway_token_of: trimmed) or making a fresh one when there is none or it is blank. A
// missing or blank file starts from an empty document. Errors: the path error, the errors of
// read_openclaw_config_for_rewrite (a file with comments or trailing commas is refused), the
// root error above, the write error, config_kept_changing_error; the file is then unchanged.
// Then copies the main agent's legacy memory files.
VoidResult write_local_gateway_config();

// What the bootstrap pass did.
struct ConfigMigration {
  bool changed = false;                              // the file was rewritten
  nlohmann::json previous = nlohmann::json::object();  // the document before, {} when there was none
};

// The bootstrap edits: the session-isolation settings; only when those were already in
// place, the DingTalk legacy keys (so one pass changes one thing); then the main-agent fix
// when the state folder is known. Returns whether anything changed.
bool apply_migration_edits(nlohmann::json& config, const std::optional<std::filesystem::path>& state_dir);

// Reads openclaw.json (missing or blank: an empty document), applies apply_migration_edits
// and writes the file back only when something changed; then copies the main agent's legacy
// memory files. Errors: the path error, the read and parse errors of read_openclaw_config_file,
// config_has_comments_error when a file with comments or trailing commas needs an edit, the
// write error, config_kept_changing_error; the file is then unchanged.
Result<ConfigMigration> migrate_local_gateway_config();

}  // namespace vel::gateway
