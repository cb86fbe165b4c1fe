// The table this build embedded from web/: every file is there byte for byte, served the way
// the window asks for it, under a policy whose hashes match the scripts actually served.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "brotli_header.hpp"
#include "vel/assets/asset_table.hpp"
#include "vel/assets/pack.hpp"
#include "vel/testing/support.hpp"

namespace vel::assets {
namespace {

namespace fs = std::filesystem;

// The Vite output that the embedded table was packed from.
const fs::path kWebOut = VEL_WEB_OUT;

TEST(EmbeddedAssets, HoldEveryFileOfTheWebBuildByteForByte) {
  const auto& table = AssetTable::embedded();
  std::size_t on_disk = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kWebOut)) {
    if (!entry.is_regular_file()) continue;
    ++on_disk;
    const std::string key = "/" + entry.path().lexically_relative(kWebOut).generic_string();
    SCOPED_TRACE(key);
    const EmbeddedFile* file = table.find(key);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(declared_window_bits(file->brotli), 22);
    auto got = table.get(key);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->path, key);
    EXPECT_EQ(got->bytes, vel::testing::read_file(entry.path()));
  }
  EXPECT_EQ(table.files().size(), on_disk);
}

TEST(EmbeddedAssets, TheDocumentLoadsItsScriptsUnderAPolicyThatNamesThem) {
  const auto& table = AssetTable::embedded();
  for (const char* request : {"", "/", "/index.html", "/dashboard/settings"}) {
    SCOPED_TRACE(request);
    auto doc = table.get(request);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->path, "/index.html");
    EXPECT_EQ(doc->content_type, "text/html");
    EXPECT_NE(doc->bytes.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(doc->bytes.find("<title>Velmora</title>"), std::string::npos);
    EXPECT_NE(doc->bytes.find("<div id=\"app\"></div>"), std::string::npos);
    EXPECT_TRUE(pack::inline_scripts(doc->bytes).empty()) << "the policy admits no inline script";
    ASSERT_TRUE(doc->csp);

    // Every script the document loads is served as JavaScript and its hash is in script-src.
    const auto sources = pack::script_sources(doc->bytes);
    ASSERT_FALSE(sources.empty());
    for (const auto& src : sources) {
      SCOPED_TRACE(src);
      auto script = table.get(src);
      ASSERT_TRUE(script) << script.error();
      EXPECT_EQ(script->path, src);
      EXPECT_EQ(script->content_type, "text/javascript");
      EXPECT_NE(doc->csp->find("script-src 'self' " + pack::script_hash(script->bytes)), std::string::npos)
          << *doc->csp;
    }
  }
}

TEST(EmbeddedAssets, EveryScriptFileHasItsHashInTheTable) {
  const auto& table = AssetTable::embedded();
  std::vector<std::string> expected;
  for (const auto& f : table.files()) {
    if (!f.path.ends_with(".js")) continue;
    auto script = table.get(f.path);
    ASSERT_TRUE(script) << script.error();
    expected.push_back(pack::script_hash(script->bytes));
  }
  std::vector<std::string> hashes(table.script_hashes().begin(), table.script_hashes().end());
  std::ranges::sort(expected);
  std::ranges::sort(hashes);
  EXPECT_EQ(hashes, expected);
}

}  // namespace
}  // namespace vel::assets
