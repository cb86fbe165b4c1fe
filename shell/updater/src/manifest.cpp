/*
 * Turns the manifest's JSON text into a Manifest in a single pass, stopping at the first thing
 * wrong. Two small readers separate the members that may be missing from those that must hold
 * text, and a value is moved into the result once it has passed its check. The errors are
 * fragments without a capital or a full stop, because the updater sets them inside a sentence of
 * its own.
 */
#include "vel/updater/manifest.hpp"

#include <fmt/format.h>

#include "vel/client/json.hpp"

namespace vel::updater {
namespace {

using Json = nlohmann::json;

// The program is tens of megabytes; a manifest announcing more than this is not ours.
constexpr std::int64_t kMaxUpdateBytes = std::int64_t{1} << 30;

// An optional text member: absent or null is none; another type is an error.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, std::string_view key) {
  const Json* v = json::member(object, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) return std::unexpected(fmt::format("\"{}\" is not a text", key));
  return v->get<std::string>();
}

// A text member that must be there and not be empty.
std::expected<std::string, std::string> required_text(const Json& object, std::string_view key, std::string_view what) {
  const auto v = json::string_member(object, key);
  // An empty text counts as missing, so the version, address and signature of a returned Manifest
  // hold at least one character.
  if (!v || v->empty()) return std::unexpected(fmt::format("no {}", what));
  return std::string(*v);
}

}  // namespace

std::expected<Manifest, std::string> parse_manifest(std::string_view text) {
  const auto doc = json::parse_strict(text);
  if (!doc || !doc->is_object()) return std::unexpected("not JSON");
  Manifest m;
  auto version = required_text(*doc, "version", "version");
  if (!version) return std::unexpected(version.error());
  const auto parsed = parse_version(*version);
  if (!parsed) return std::unexpected(fmt::format("the version \"{}\" is not a version", *version));
  // The text is kept beside the parsed numbers because parsing drops build metadata, while the
  // signed comment is later compared with the exact text.
  m.version_text = std::move(*version);
  m.version = *parsed;
  auto notes = optional_text(*doc, "notes");
  if (!notes) return std::unexpected(notes.error());
  m.notes = std::move(*notes);
  auto date = optional_text(*doc, "pub_date");
  if (!date) return std::unexpected(date.error());
  m.pub_date = std::move(*date);

  const Json* platforms = json::object_member(*doc, "platforms");
  const Json* entry = platforms ? json::object_member(*platforms, kPlatformKey) : nullptr;
  if (!entry) return std::unexpected(fmt::format("no {} entry", kPlatformKey));
  auto url = required_text(*entry, "url", "download address");
  if (!url) return std::unexpected(url.error());
  auto signature = required_text(*entry, "signature", "signature");
  if (!signature) return std::unexpected(signature.error());
  const auto size = json::int_member(*entry, "size");
  // Zero and negative sizes are refused while the number is still signed, so the cast below cannot
  // wrap.
  if (!size || *size <= 0) return std::unexpected("no size");
  if (*size > kMaxUpdateBytes) return std::unexpected(fmt::format("a size of {} bytes", *size));
  m.url = std::move(*url);
  m.signature = std::move(*signature);
  m.size = static_cast<std::uint64_t>(*size);
  return m;
}

}  // namespace vel::updater
