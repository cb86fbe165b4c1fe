/*
 * Edits openclaw.json for a local gateway, either by writing the full local setup or by migrating
 * an existing file. Both paths pass an edit callback to rewrite_openclaw_config and keep a copy of
 * the edited document outside it, which migrate_agent_workspaces uses once the rewrite has
 * succeeded. The callback may run more than once, so it starts from the file it is given and
 * resets or reuses what it captured.
 */
#include "vel/gateway/config/config_rewrite.hpp"

#include <array>
#include <iterator>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "vel/gateway/config/main_agent.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/session_isolation.hpp"
#include "vel/gateway/config/state_dir.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Drops the error on purpose: without a state directory the config is still edited, and only the
// steps for the main agent and its workspace are skipped.
std::optional<fs::path> state_dir_if_known() {
  auto dir = openclaw_state_dir();
  return dir ? std::optional<fs::path>(std::move(*dir)) : std::nullopt;
}

}  // namespace

Result<std::string> generate_gateway_token() {
  std::array<unsigned char, kGatewayTokenBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::array<char, 256> why{};
    ERR_error_string_n(ERR_get_error(), why.data(), why.size());
    return fail(CoreError::internal(fmt::format("generate gateway token: {}", why.data())));
  }
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // Two digits per byte with a leading zero (0x0a gives `0a`), so the token length is fixed at
  // twice kGatewayTokenBytes.
  for (unsigned char b : bytes) fmt::format_to(std::back_inserter(hex), "{:02x}", b);
  return hex;
}

VoidResult apply_local_gateway_config(Json& config, std::string token, const std::optional<fs::path>& state_dir) {
  if (!config.is_object()) return fail(CoreError::internal("openclaw.json root is not an object"));
  Json& gateway = config["gateway"];
  if (!gateway.is_object()) gateway = Json::object();
  gateway["mode"] = "local";
  // Replaces the whole `auth` member, so other settings stored under it are lost. An existing
  // token survives only because write_local_gateway_config reads it first and passes it in.
  gateway["auth"] = Json{{"mode", "token"}, {"token", std::move(token)}};
  apply_session_isolation(config);
  strip_dingtalk_legacy_keys(config);
  if (state_dir) ensure_main_agent(config, *state_dir);
  return {};
}

VoidResult write_local_gateway_config() {
  auto path = openclaw_config_path();
  if (!path) return fail(std::move(path.error()));

  auto state_dir = state_dir_if_known();
  std::optional<std::string> fresh_token;  // made once: an edit made again offers the same one
  Json written;
  auto edit = [&](const OpenclawConfigFile& file) -> Result<std::optional<Json>> {
    if (file.has_comments) return fail(config_has_comments_error(*path));
    Json config = file.doc.value_or(Json::object());
    if (!config.is_object()) return fail(CoreError::internal("openclaw.json root is not an object"));
    std::optional<std::string> token = gateway_token_of(config);
    if (!token) {
      if (!fresh_token) {
        auto fresh = generate_gateway_token();
        if (!fresh) return fail(std::move(fresh.error()));
        fresh_token = std::move(*fresh);
      }
      // Copied, not moved: the token is moved away below, and fresh_token must still hold its
      // value if the edit runs again.
      token = fresh_token;
    }
    if (auto applied = apply_local_gateway_config(config, std::move(*token), state_dir); !applied)
      return fail(std::move(applied.error()));
    // Must come before the move in the next line, which empties `config`.
    written = config;
    return std::optional<Json>(std::move(config));
  };
  if (auto rewritten = rewrite_openclaw_config(*path, edit); !rewritten) return rewritten;

  if (state_dir) migrate_agent_workspaces(written, *state_dir);
  return {};
}

bool apply_migration_edits(Json& config, const std::optional<fs::path>& state_dir) {
  bool changed = apply_session_isolation(config);
  if (!changed) changed = strip_dingtalk_legacy_keys(config);
  if (state_dir) changed = ensure_main_agent(config, *state_dir) || changed;
  return changed;
}

Result<ConfigMigration> migrate_local_gateway_config() {
  auto path = openclaw_config_path();
  if (!path) return fail(std::move(path.error()));

  auto state_dir = state_dir_if_known();
  ConfigMigration result;
  Json working;
  auto edit = [&](const OpenclawConfigFile& file) -> Result<std::optional<Json>> {
    // Clears what an earlier run of the edit left, so the result describes the file of the last
    // run.
    result = ConfigMigration{};
    if (file.doc) result.previous = *file.doc;
    working = file.doc.value_or(Json::object());
    result.changed = apply_migration_edits(working, state_dir);
    if (!result.changed) return std::optional<Json>();
    // Only a file that needs an edit is refused: one already in shape keeps its comments.
    if (file.has_comments) return fail(config_has_comments_error(*path));
    return std::optional<Json>(working);
  };
  if (auto rewritten = rewrite_openclaw_config(*path, edit); !rewritten) return fail(std::move(rewritten.error()));
  // Runs even when the config needed no edit, since memory files may still be waiting in the
  // legacy workspace.
  if (state_dir) migrate_agent_workspaces(working, *state_dir);
  return result;
}

}  // namespace vel::gateway
