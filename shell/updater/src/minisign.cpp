/*
 * Takes minisign keys and signature files apart and checks their Ed25519 signatures with
 * libsodium. Parsing proves nothing about who signed: a caller compares the key ids itself, then
 * asks comment_is_signed and file_is_signed, which do not look at the ids. The functions that call
 * libsodium go through sodium_ready first, so no separate setup call is needed; if the library
 * cannot start, nothing decodes and nothing verifies.
 */
#include "vel/updater/minisign.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sodium.h>
#include <unistd.h>

#include "vel/client/files.hpp"

namespace vel::updater {
namespace {

constexpr std::size_t kAlgBytes = 2;
constexpr std::size_t kKeyLineBytes = kAlgBytes + 8 + 32;
constexpr std::size_t kSigLineBytes = kAlgBytes + 8 + 64;
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // sodium_init gives 1 when the library was already set up, so only a negative result is a
  // failure. The static runs it once, even when several threads arrive together.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a text, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// `from` must hold at least N bytes, which the callers' size checks ensure. It may hold more:
// callers pass the rest of a decoded line and only its front is taken.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

// Reads the whole file from its start, handing it over in blocks.
template <class F>
std::expected<void, std::string> read_blocks(int fd, F&& take) {
  std::vector<unsigned char> block(1 << 16);
  for (off_t offset = 0;;) {
    // pread takes its own offset and leaves the descriptor's position alone, so a file just
    // written through `fd` is read from its start without a seek.
    const ssize_t n = ::pread(fd, block.data(), block.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error_text(errno));
    if (n == 0) return {};
    take(block.data(), static_cast<std::size_t>(n));
    offset += n;
  }
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // Four characters give three bytes, and the extra three cover an unfinished last group: 7
  // unpadded characters get 7 / 4 * 3 + 3 = 6 bytes of room for 5 of data.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  for (const int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING}) {
    // With a null end pointer libsodium fails on trailing characters it did not decode, so the
    // text must be base64 as a whole.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                          &len, nullptr, variant) == 0) {
      out.resize(len);
      return out;
    }
  }
  return std::nullopt;
}

std::optional<PublicKey> parse_public_key(std::string_view text) {
  std::string file(text);
  if (!file.starts_with(kUntrusted)) {
    // A bare key line decodes too, but to raw bytes that start with "Ed", so `file` keeps the line
    // as given and it is decoded below.
    if (auto decoded = decode_base64(text); decoded && decoded->starts_with(kUntrusted)) file = std::move(*decoded);
  }
  std::string_view key_line = file;
  if (file.starts_with(kUntrusted)) {
    const auto lines = lines_of(file);
    if (lines.size() < 2) return std::nullopt;
    key_line = lines[1];
  }
  const auto bytes = decode_base64(key_line);
  if (!bytes || bytes->size() != kKeyLineBytes || !bytes->starts_with("Ed")) return std::nullopt;
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(kAlgBytes));
  copy_bytes(key.key, std::string_view(*bytes).substr(kAlgBytes + key.key_id.size()));
  return key;
}

std::optional<Signature> parse_signature(std::string_view file) {
  auto lines = lines_of(file);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return std::nullopt;
  const auto sig = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  if (!sig || sig->size() != kSigLineBytes || !global || global->size() != 64) return std::nullopt;
  Signature out;
  if (sig->starts_with("ED")) {
    out.prehashed = true;
  } else if (!sig->starts_with("Ed")) {
    return std::nullopt;
  }
  copy_bytes(out.key_id, std::string_view(*sig).substr(kAlgBytes));
  copy_bytes(out.signature, std::string_view(*sig).substr(kAlgBytes + out.key_id.size()));
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(out.global_signature, *global);
  return out;
}

bool comment_is_signed(const PublicKey& key, const Signature& sig) {
  if (!sodium_ready()) return false;
  // The signed message is the 64 raw signature bytes, without algorithm or key id, then the
  // comment without its "trusted comment: " prefix.
  std::string signed_text(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_text += sig.trusted_comment;
  return crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(signed_text.data()),
                                     signed_text.size(), key.key.data()) == 0;
}

std::expected<bool, std::string> file_is_signed(const PublicKey& key, const Signature& sig, int fd) {
  if (!sodium_ready()) return false;
  // Ends up as the 64-byte hash or, for "Ed", as the whole file held in memory, since the
  // verification call takes its message in one piece.
  std::vector<unsigned char> message;
  if (sig.prehashed) {
    crypto_generichash_state state;
    // The output length is part of BLAKE2b's setup, so it must be the same here and in the final
    // call; a shorter one would give a different hash, not a cut one.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    auto read = read_blocks(fd, [&](const unsigned char* p, std::size_t n) { crypto_generichash_update(&state, p, n); });
    if (!read) return std::unexpected(read.error());
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
  } else {
    auto read = read_blocks(fd, [&](const unsigned char* p, std::size_t n) { message.insert(message.end(), p, p + n); });
    if (!read) return std::unexpected(read.error());
  }
  return crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

}  // namespace vel::updater
