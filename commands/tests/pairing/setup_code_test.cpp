// What a pasted text turns into as the bootstrap token we offer: a setup code's inner token,
// or the text exactly as given.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vel/connection/setup_code.hpp"
#include "vel/protocol/base64.hpp"

namespace vel::connection {
namespace {

// A setup code as the gateway writes it: compact JSON, base64url without padding.
std::string code_of(const nlohmann::json& payload) {
  auto text = payload.dump();
  return protocol::base64_encode_unpadded(protocol::Base64Alphabet::UrlSafe,
                                          {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(SetupCode, PastedTextBecomesTheOfferedToken) {
  const nlohmann::json payload = {{"url", "ws://192.168.1.20:18789"}, {"bootstrapToken", "boot-Abc_12-xy"}};
  const std::string code = code_of(payload);
  const std::string padded = code + std::string((4 - code.size() % 4) % 4, '=');
  ASSERT_NE(padded, code) << "the sample must need padding for that row to mean something";
  // A real bootstrap token: 43 base64url characters, which decode to bytes that are no JSON.
  const std::string bare = "x3Jq0T9v7mC2pL8sW5nR1bK4dY6hF0aZ-uE_gQ2tVwM";

  struct Case {
    const char* name;
    std::string pasted;
    std::string offered;
  };
  const Case cases[] = {
      {"setup code", code, "boot-Abc_12-xy"},
      {"setup code pasted with a line break and blanks", "  " + code + "\n", "boot-Abc_12-xy"},
      {"setup code with padding", padded, "boot-Abc_12-xy"},
      {"setup code with more keys", code_of({{"url", "wss://gw.example"}, {"urls", {"wss://a"}}, {"bootstrapToken", "t2"}}),
       "t2"},
      {"bare bootstrap token", bare, bare},
      {"bare token with blanks is not trimmed", " " + bare + " ", " " + bare + " "},
      {"empty text", "", ""},
      {"only blanks", "   ", "   "},
      {"base64url of text that is not JSON", code_of("just a string").substr(0, 8), code_of("just a string").substr(0, 8)},
      {"JSON that is not an object", code_of(nlohmann::json::array({"bootstrapToken"})),
       code_of(nlohmann::json::array({"bootstrapToken"}))},
      {"object without bootstrapToken", code_of({{"url", "ws://x"}, {"token", "t"}}),
       code_of({{"url", "ws://x"}, {"token", "t"}})},
      {"bootstrapToken that is not a string", code_of({{"url", "ws://x"}, {"bootstrapToken", 7}}),
       code_of({{"url", "ws://x"}, {"bootstrapToken", 7}})},
      {"standard-alphabet characters are not base64url", "ab+/", "ab+/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bootstrap_token_from_paste(c.pasted), c.offered);
    EXPECT_EQ(setup_code_bootstrap_token(c.pasted).has_value(), c.offered != c.pasted);
  }
}

}  // namespace
}  // namespace vel::connection
