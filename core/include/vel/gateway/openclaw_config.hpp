#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/client/json.hpp"

// Reading and writing the local gateway's openclaw.json. We keep one reader for every use so
// that all of them agree on what the file says: a leading UTF-8 byte-order mark is ignored
// and the same key twice keeps the last value, but comments and trailing commas (which the
// gateway itself would accept) make the file "not JSON" for us, and it is then never
// rewritten. Documents are nlohmann::json, whose objects keep their keys sorted, so a
// rewrite emits every object's keys in byte order at every depth.
namespace vel::gateway {

// `bytes` without a leading EF BB BF; unchanged otherwise.
std::string_view strip_utf8_bom(std::string_view bytes);

// The text (byte-order mark ignored) as one JSON value.
std::expected<nlohmann::json, json::JsonError> parse_openclaw_json(std::string_view text);

// The file's bytes, as they are; none when it does not exist. A file that exists but cannot
// be read (a folder, no permission) is an error, "read openclaw.json: {os error}", never taken
// for a missing one.
Result<std::optional<std::string>> read_openclaw_config_bytes(const std::filesystem::path& path);

// The document in the file at `path`: none when the file does not exist or holds only white
// space. Errors (all Internal): "read openclaw.json: {os error}" for a file that cannot be
// read or is not UTF-8 text, "parse openclaw.json: {error}" for text that is not JSON.
Result<std::optional<nlohmann::json>> read_openclaw_config(const std::filesystem::path& path);

// openclaw.json as the gateway would read it now; none when the path cannot be resolved or
// the file is missing, blank, unreadable or not JSON.
std::optional<nlohmann::json> load_openclaw_config();

// gateway.auth.token when it is a string, trimmed of white space: a blank token is the empty
// text, not none. Anything else on the way gives none.
std::optional<std::string> gateway_token_of(const nlohmann::json& config);
// The same for openclaw.json; never fails.
std::optional<std::string> config_gateway_token();

// True when gateway.mode is "local" and gateway.auth.token is not a string (a blank string
// counts as a token).
bool is_unauthenticated_local(const nlohmann::json& config);
// The same for openclaw.json; false on every failure, so a broken file never starts the
// token-auth rewrite.
bool local_gateway_unauthenticated();

// Held by every read-modify-write of openclaw.json in this process, so that two rewrites
// (session isolation, token auth, the provider entry, ...) never lose each other's edits.
// Readers do not take it: writes replace the file atomically.
std::mutex& openclaw_config_mutex();

// The document as we write it: two-space indent, sorted keys. Internal
// "serialize openclaw.json: {error}" when it cannot be written as UTF-8.
Result<std::string> serialize_openclaw_config(const nlohmann::json& config);

// Serialises and replaces the file atomically (a new file gets mode 0600, an existing one
// keeps its mode). The caller holds openclaw_config_mutex().
VoidResult write_openclaw_config(const std::filesystem::path& path, const nlohmann::json& config);

}  // namespace vel::gateway
