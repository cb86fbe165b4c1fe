// Fingerprints: how a stored user message is recognised in a gateway transcript.
//
// The gateway keeps our idempotency key (with ":user" appended) on the user lines it writes,
// but lines written before we sent keys, or copied over from another session, have only the
// text. The text it keeps can carry the attachment manifest that the send appended after the
// user's own words, so we compare the words alone, and only their start: 160 characters are
// enough to tell messages apart and keep long pastes cheap.

#include <string_view>

#include "file_io.hpp"
#include "vel/client/json.hpp"
#include "vel/client/text.hpp"
#include "vel/transcript/fingerprints.hpp"

namespace vel::transcript {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kFingerprintChars = 160;
constexpr std::string_view kManifestAfterBlankLine = "\n\nattachment manifest:";
constexpr std::string_view kManifestAfterLine = "\nattachment manifest:";
constexpr std::string_view kUserKeySuffix = ":user";

std::optional<std::string> normalized_key(const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  std::string k = ascii_lower(trim(*key));
  if (k.ends_with(kUserKeySuffix)) k.resize(k.size() - kUserKeySuffix.size());
  if (k.empty()) return std::nullopt;
  return k;
}

// The first `n` characters of `s` (UTF-8; a stray byte counts as one character).
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  std::size_t count = 0;
  while (i < s.size()) {
    const bool starts_char = (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    if (starts_char) {
      if (count == n) break;
      ++count;
    }
    ++i;
  }
  return s.substr(0, i);
}

std::string normalized_text(std::string_view content) {
  std::string_view t = trim(content);
  // ASCII lower-casing keeps every byte where it is, so positions found in the lowered copy
  // hold in the original.
  const std::string lowered = ascii_lower(t);
  auto cut = lowered.find(kManifestAfterBlankLine);
  if (cut == std::string::npos) cut = lowered.find(kManifestAfterLine);
  if (cut != std::string::npos) t = trim(t.substr(0, cut));
  return ascii_lower(first_chars(t, kFingerprintChars));
}

}  // namespace

Fingerprints message_fingerprints(const TranscriptMessage& message) {
  Fingerprints out;
  if (auto key = normalized_key(message.idempotency_key)) out.insert("id:" + *key);
  if (auto text = normalized_text(message.content); !text.empty()) out.insert("text:" + text);
  return out;
}

Fingerprints transcript_fingerprints(const std::filesystem::path& transcript) {
  Fingerprints out;
  auto bytes = read_whole_file(transcript);
  if (!bytes) return out;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (trim(line).empty()) continue;
    const Json entry = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (json::string_member(entry, "type") != "message") continue;
    const Json* message = json::object_member(entry, "message");
    if (message == nullptr || json::string_member(*message, "role") != "user") continue;
    out.merge(message_fingerprints(
        TranscriptMessage{std::nullopt, "user", message_content_text(*message), message_idempotency_key(*message)}));
  }
  return out;
}

}  // namespace vel::transcript
