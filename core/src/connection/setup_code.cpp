/*
 * Reads the bootstrap token out of a pasted setup code, which is URL-safe base64 around a JSON
 * object with a bootstrapToken string. Failing any step of that reading gives none, and
 * bootstrap_token_from_paste then returns the pasted text itself.
 */
#include "vel/connection/setup_code.hpp"

#include <nlohmann/json.hpp>

#include "vel/protocol/base64.hpp"

namespace vel::connection {
namespace {

constexpr std::string_view kSpace = " \t\r\n\f\v";

std::string_view trimmed(std::string_view s) {
  auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<std::string> setup_code_bootstrap_token(std::string_view pasted) {
  auto code = trimmed(pasted);
  // The gateway writes the code without padding; a code copied from elsewhere may carry it.
  for (int i = 0; i < 2 && code.ends_with('='); ++i) code.remove_suffix(1);
  if (code.empty()) return std::nullopt;

  auto bytes = protocol::base64_decode_unpadded(protocol::Base64Alphabet::UrlSafe, code);
  if (!bytes) return std::nullopt;
  // With exceptions off, bad JSON yields a discarded value, which the is_object test below turns
  // away.
  auto doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  auto token = doc.find("bootstrapToken");
  if (token == doc.end() || !token->is_string()) return std::nullopt;
  return token->get<std::string>();
}

std::string bootstrap_token_from_paste(std::string_view pasted) {
  if (auto token = setup_code_bootstrap_token(pasted)) return std::move(*token);
  // The fallback is the text exactly as pasted, surrounding whitespace included.
  return std::string(pasted);
}

}  // namespace vel::connection
