/*
 * Rebuilds the text a client should have signed from its connect params and checks the signature
 * over it with OpenSSL. inspect_connect does the work: it copies the fields into a ConnectRecord,
 * decodes the key and signature from base64url, derives the device id by hashing the key, and
 * names the first fault found. The encoders and random helpers also serve the rest of the fake for
 * nonces and tokens. Nothing here keeps state between calls, and malformed input ends up as empty
 * fields or a named problem.
 */
#include "device_proof.hpp"

#include <array>
#include <cstdio>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace vel::testing::fake {

namespace {

// A character's position is its 6-bit value: A is 0, a is 26, 0 is 52, and the last two are the
// URL forms - and _.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int sextet(char c) {
  const auto pos = kAlphabet.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// These deleters let unique_ptr release the OpenSSL objects on every return path of
// ed25519_verify.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// The gateway's normalisation of platform and device family in the signed text: trimmed, with
// ASCII upper case lowered.
std::string lower_trimmed(const Json& value) {
  if (!value.is_string()) return {};
  const auto& s = value.get_ref<const std::string&>();
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  std::string out = s.substr(first, last - first + 1);
  for (auto& c : out) {
    // Only A to Z change, whatever the locale; bytes of multi-byte UTF-8 characters stay as they
    // are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

// A member as text: strings as they are, other values as JSON, null or absent as empty.
std::string text_of(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

std::optional<std::string> base64url_decode(std::string_view text) {
  // Four characters carry three bytes. A remainder of one would hold only 6 bits, less than a
  // byte, so no encoder produces it.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = sextet(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // For "TQ" the values 19 and 16 give acc 1232 with 12 bits; shifting right by 4 leaves 77, the
    // byte M. The 4 bits left over are padding and are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  // Taken as unsigned char, so that bytes from 0x80 up do not sign-extend into acc.
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(acc >> bits) & 0x3F]);
    }
  }
  // The last bits are filled with zeros on the right. M (77) first gives 19, T; its 2 remaining
  // bits shifted left by 4 give 16, Q, so the result is "TQ".
  if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 0x3F]);
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  std::string out;
  out.reserve(digest.size() * 2);
  constexpr std::string_view hex = "0123456789abcdef";
  for (auto b : digest) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0xF]);
  }
  return out;
}

bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature) {
  // Ed25519 has fixed sizes, so any other length is a plain false before OpenSSL is asked.
  if (public_key.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()), public_key.size()));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing; OpenSSL wants null here and the
  // one-shot verify call below.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    // The OS random source failing is not something a test can go on from.
    std::abort();
  }
  return out;
}

std::string random_uuid() {
  auto b = random_bytes(16);
  // The high half of byte 6 becomes version 4 and the top two bits of byte 8 become 10, so 0xFF
  // turns into 0x4F and 0xBF.
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
  std::string out;
  constexpr std::string_view hex = "0123456789abcdef";
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    // A plain char may be negative, and shifting it would give an index outside the hex table.
    const auto v = static_cast<unsigned char>(b[i]);
    out.push_back(hex[v >> 4]);
    out.push_back(hex[v & 0xF]);
  }
  return out;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ConnectRecord inspect_connect(const Json& params, const std::optional<std::string>& challenge_nonce,
                              std::int64_t now, std::chrono::milliseconds skew) {
  ConnectRecord r;
  r.params = params;
  r.challenge_nonce = challenge_nonce;
  const Json empty = Json::object();
  const Json& auth = params.is_object() && params.contains("auth") ? params["auth"] : empty;
  r.auth_form = "none";
  // The first form that is present and not null wins: a null token beside a deviceToken "d" gives
  // the form deviceToken and the token "d".
  for (const char* form : {"token", "deviceToken", "bootstrapToken"}) {
    if (auth.is_object() && auth.contains(form) && !auth[form].is_null()) {
      r.auth_form = form;
      r.token = text_of(auth, form);
      break;
    }
  }
  r.role = text_of(params, "role");
  if (params.is_object() && params.contains("scopes") && params["scopes"].is_array()) {
    for (const auto& s : params["scopes"]) r.scopes.push_back(s.is_string() ? s.get<std::string>() : s.dump());
  }
  r.client = params.is_object() && params.contains("client") ? params["client"] : Json();

  const Json* device = params.is_object() && params.contains("device") && params["device"].is_object()
                           ? &params["device"]
                           : nullptr;
  // Without a device object there is nothing to verify; the signed text stays empty and
  // signature_valid stays false.
  if (!device) {
    r.problem = "device-required";
    return r;
  }
  r.device_id = text_of(*device, "id");
  r.public_key = text_of(*device, "publicKey");
  r.nonce = text_of(*device, "nonce");
  const auto raw_key = base64url_decode(r.public_key);
  if (raw_key && !raw_key->empty()) r.derived_device_id = sha256_hex(*raw_key);
  const Json signed_at = device->contains("signedAt") ? (*device)["signedAt"] : Json();
  // A signedAt that is not an integer leaves 0 in the record and in the signed text, and is
  // reported as stale below.
  const bool signed_at_is_integer = signed_at.is_number_integer();
  if (signed_at_is_integer) r.signed_at = signed_at.get<std::int64_t>();

  std::string scopes;
  for (std::size_t i = 0; i < r.scopes.size(); ++i) scopes += (i ? "," : "") + r.scopes[i];
  const std::string nonce = trimmed(r.nonce);
  // Field order and separators must match what the client signs, and empty fields keep their
  // place. Device d, client c, mode m, role r, scopes a and b, time 5, token t, nonce n, platform
  // " Mac " and no family give "v3|d|c|m|r|a,b|5|t|n|mac|".
  r.signed_text = "v3|" + r.device_id + "|" + text_of(r.client, "id") + "|" + text_of(r.client, "mode") + "|" +
                  r.role + "|" + scopes + "|" + std::to_string(r.signed_at) + "|" + r.token + "|" + nonce + "|" +
                  lower_trimmed(r.client.is_object() ? r.client.value("platform", Json()) : Json()) + "|" +
                  lower_trimmed(r.client.is_object() ? r.client.value("deviceFamily", Json()) : Json());
  const auto signature = base64url_decode(text_of(*device, "signature"));
  // Computed apart from `problem`, so a stale request can still show a valid signature.
  r.signature_valid = raw_key && signature && ed25519_verify(*raw_key, r.signed_text, *signature);

  // Age is signed and is checked both ways: with a skew of 120000 ms, a time 130000 ms in the past
  // or in the future is stale.
  const auto age = now - r.signed_at;
  if (r.derived_device_id.empty() || r.derived_device_id != r.device_id) {
    r.problem = "device-id-mismatch";
  } else if (!signed_at_is_integer || age > skew.count() || -age > skew.count()) {
    r.problem = "device-signature-stale";
  } else if (nonce.empty()) {
    r.problem = "device-nonce-missing";
  } else if (!challenge_nonce || nonce != *challenge_nonce) {
    r.problem = "device-nonce-mismatch";
  } else if (!r.signature_valid) {
    r.problem = "device-signature";
  } else if (raw_key->size() != 32) {
    r.problem = "device-public-key";
  }
  return r;
}

}  // namespace vel::testing::fake
