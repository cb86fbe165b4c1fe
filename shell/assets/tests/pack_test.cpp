/*
 * Tests the packing step: hashing scripts, finding them in HTML, and turning a folder into sorted,
 * Brotli-compressed entries with their script hashes. The small helpers are checked on literal
 * strings first, then pack_folder is run on the fixture site and on folders it must reject.
 */
#include "vel/assets/pack.hpp"

#include <gtest/gtest.h>

#include "brotli_header.hpp"
#include "site_fixture.hpp"
#include "vel/assets/asset_table.hpp"

namespace vel::assets::pack {
namespace {

using testing::kAppHash;
using testing::kInlineHash;

// Views the string's bytes without copying, so the string must outlive the span.
std::span<const unsigned char> bytes_of(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(ScriptHash, IsTheQuotedBase64OfTheSha256) {
  // Expected values from `printf … | openssl dgst -sha256 -binary | base64`.
  EXPECT_EQ(script_hash("export const name = \"Velmora\";\n"), kAppHash);
  // The hash covers just the text between the tags, which is what a browser compares for an inline
  // script.
  EXPECT_EQ(script_hash("window.boot = 1;"), kInlineHash);
  EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // A 32-byte digest is 44 base64 characters; "sha256-" adds 7 and the two quotes 2, giving 53.
  EXPECT_EQ(script_hash("x").size(), 53u);
}

TEST(HtmlScripts, FindsInlineTextsAndSourcesInDocumentOrder) {
  // Tag names match in any case and either quote style works, while data-src is not src, so that
  // script counts as inline. The type attribute does not exclude a script.
  const std::string html =
      "<head><SCRIPT type=module crossorigin src='/assets/a.js'></SCRIPT>\n"
      "<script src=\"./b.js\" defer></script>"
      "<scripts>not one</scripts>"
      "<script data-src=\"no\">one()</script>"
      "<script type=\"text/x-template\">\n two() \n</Script >"
      "<script>";  // unterminated: runs to the end
  EXPECT_EQ(script_sources(html), (std::vector<std::string>{"/assets/a.js", "./b.js"}));
  // Whitespace is kept exactly, since trimming it would change the hash. The results are views
  // into html.
  EXPECT_EQ(inline_scripts(html), (std::vector<std::string_view>{"one()", "\n two() \n", ""}));
}

TEST(PackFolder, KeysFilesByPathAndOrdersScriptHashesDocumentFirst) {
  testing::PackedSite site;
  const auto& packed = site.packed();
  std::vector<std::string> keys;
  for (const auto& f : packed.files) keys.push_back(f.path);
  EXPECT_EQ(keys, (std::vector<std::string>{"/about.html", "/assets/admin-lazy.js", "/assets/app.js",
                                            "/assets/style.css", "/blob.bin", "/docs/index.html", "/img/logo.svg",
                                            "/index.html", "/with space.txt"}));
  // app.js comes first because index.html loads it, although admin-lazy.js sorts ahead of it.
  EXPECT_EQ(packed.script_hashes, (std::vector<std::string>{kAppHash, script_hash("export default [];\n")}));
  ASSERT_EQ(packed.html.size(), 3u);
  EXPECT_EQ(packed.html[2].path, "/index.html");
  EXPECT_EQ(packed.html[2].inline_script_hashes, (std::vector<std::string>{kInlineHash}));
  EXPECT_TRUE(packed.html[0].inline_script_hashes.empty());
}

TEST(PackFolder, EveryStreamDeclaresA22BitWindowAndRoundTrips) {
  testing::PackedSite site;
  const auto files = testing::site_files();
  for (const auto& f : site.packed().files) {
    SCOPED_TRACE(f.path);
    // The window is 22 bits even for a file of a few bytes. Such a header has 1011 as its lowest
    // four bits: the low 1 is set, the next three give 5, and 17 + 5 is 22.
    EXPECT_EQ(declared_window_bits(bytes_of(f.brotli)), 22);
    auto back = decompress(bytes_of(f.brotli), f.size);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, files.at(f.path));
  }
}

TEST(PackFolder, RefusesAFolderWithoutIndexHtml) {
  vel::testing::TempDir dir;
  vel::testing::write_file(dir / "app.js", "x");
  auto packed = pack_folder(dir.path());
  ASSERT_FALSE(packed);
  EXPECT_NE(packed.error().display().find("no index.html"), std::string::npos);
  // A folder that does not exist is also reported through the returned error, not by an exception.
  EXPECT_FALSE(pack_folder(dir / "absent"));
}

}  // namespace
}  // namespace vel::assets::pack
