/*
 * Checks the constants the program starts with: its identity, window, content policy, updater key
 * and icon. Most are compared literally, so changing one means changing it here as well. The key
 * and the icon are checked by structure instead, by decoding the key in two layers and by counting
 * the icon's pixels.
 */
#include "vel/dispatch/app_context.hpp"

#include <string>

#include <gtest/gtest.h>

#include "vel/client/build_settings.hpp"
#include "vel/protocol/base64.hpp"

namespace vel::dispatch {
namespace {

TEST(AppContext, HoldsTheProgramsIdentityWindowAndPolicy) {
  const AppContext ctx = generate_context_on_big_stack();
  EXPECT_EQ(ctx.product_name, "Velmora");
  EXPECT_EQ(ctx.version, "0.6.48");
  // Ties the context to the build settings, so the two versions cannot drift apart.
  EXPECT_EQ(ctx.version, std::string(build::app_version));
  EXPECT_EQ(ctx.identifier, "com.velmora.desktop");
  // 8 MiB, that is 8 * 1024 * 1024.
  EXPECT_EQ(kContextStackBytes, 8388608u);
  EXPECT_EQ(ctx.window.label, "main");
  EXPECT_EQ(ctx.window.title, "Velmora");
  EXPECT_EQ(ctx.window.size.width, 1180);
  EXPECT_EQ(ctx.window.size.height, 760);
  EXPECT_EQ(ctx.window.size.min_width, 720);
  EXPECT_EQ(ctx.window.size.min_height, 480);
  EXPECT_TRUE(ctx.window.light_theme);
  EXPECT_EQ(ctx.csp,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "font-src 'self' data:; connect-src ipc: http://ipc.localhost");
}

TEST(AppContext, TheUpdaterKeyIsAMinisignPublicKeyFile) {
  const AppContext ctx = generate_context();
  EXPECT_TRUE(ctx.updater.endpoint.starts_with("https://"));
  ASSERT_EQ(ctx.updater.pubkey.size(), 152u);
  // The decoder takes unpadded text, so the trailing "=" signs have to go first.
  std::string_view padded = ctx.updater.pubkey;
  while (padded.ends_with('=')) padded.remove_suffix(1);
  auto file = protocol::base64_decode_unpadded(protocol::Base64Alphabet::Standard, padded);
  ASSERT_TRUE(file.has_value());
  const std::string text(file->begin(), file->end());
  EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key ")) << text;
  // The second line holds the key in base64 of its own. Its 56 characters carry 56 * 3 / 4 = 42
  // bytes, so there is no padding to strip.
  const std::string key_line = text.substr(text.find('\n') + 1, 56);
  auto key = protocol::base64_decode_unpadded(protocol::Base64Alphabet::Standard, key_line);
  ASSERT_TRUE(key.has_value());
  ASSERT_EQ(key->size(), 42u);  // "Ed", 8-byte key id, 32-byte Ed25519 key
  EXPECT_EQ((*key)[0], 'E');
  EXPECT_EQ((*key)[1], 'd');
}

TEST(AppContext, TheIconIsAnOrangeSquareWithAWhiteMark) {
  const IconRgba icon = default_icon_rgba();
  // 32 by 32 pixels of four bytes each, in the order red, green, blue, alpha.
  EXPECT_EQ(icon.size(), 4096u);
  int orange = 0, white = 0;
  for (std::size_t i = 0; i < icon.size(); i += 4) {
    EXPECT_EQ(icon[i + 3], 255);
    if (icon[i] == 234 && icon[i + 1] == 88 && icon[i + 2] == 12) ++orange;
    if (icon[i] == 255 && icon[i + 1] == 255 && icon[i + 2] == 255) ++white;
  }
  // The two counts must cover all 1024 pixels, so a blended edge pixel of a third colour fails
  // here.
  EXPECT_EQ(orange + white, 32 * 32);
  EXPECT_GT(white, 40);
  EXPECT_GT(orange, white);
  EXPECT_EQ(icon[0], 234);  // the corners are orange
}

}  // namespace
}  // namespace vel::dispatch
