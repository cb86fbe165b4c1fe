#pragma once

// A tiny front-end output folder, packed the way the build packs web/, for the lookup tests.

#include <map>
#include <memory>
#include <string>

#include "vel/assets/asset_table.hpp"
#include "vel/assets/pack.hpp"
#include "vel/testing/support.hpp"

namespace vel::assets::testing {

// path → bytes. The inline script of /index.html is there only to show the inline-hash path;
// the real page carries none.
inline std::map<std::string, std::string> site_files() {
  return {
      {"/index.html",
       "<!doctype html><html lang=\"zh-CN\"><head><title>Velmora</title>"
       "<script type=\"module\" crossorigin src=\"/assets/app.js\"></script>"
       "<link rel=\"stylesheet\" href=\"/assets/style.css\"></head>"
       "<body><div id=\"app\"></div><script>window.boot = 1;</script></body></html>"},
      {"/about.html", "<!doctype html><title>About</title>"},
      {"/docs/index.html", "<!doctype html><title>Docs</title>"},
      {"/assets/app.js", "export const name = \"Velmora\";\n"},
      // Sorts before app.js, but is only imported later: its hash must come second.
      {"/assets/admin-lazy.js", "export default [];\n"},
      {"/assets/style.css", "body{color:#172026}"},
      {"/img/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/with space.txt", "spaced"},
      {"/blob.bin", std::string("\x00\x01\xff?\"\\", 6)},
  };
}

// SHA-256 of the two scripts and of the inline one, from `openssl dgst -sha256 -binary | base64`.
inline constexpr const char* kAppHash = "'sha256-ffIRM9r5oJYSSRD2KJrvbK3nc18CzSb0SjRiNDHC3bY='";
inline constexpr const char* kInlineHash = "'sha256-Y6ks+ziXz68Es9YXAxxkwDRBk0JY2cxIvZ+tSawA5c4='";

// Writes `files` to a temp folder, packs it and serves it.
class PackedSite {
 public:
  explicit PackedSite(const std::map<std::string, std::string>& files = site_files()) {
    for (const auto& [path, bytes] : files) {
      const auto target = dir_.path() / path.substr(1);
      std::filesystem::create_directories(target.parent_path());
      vel::testing::write_file(target, bytes);
    }
    auto packed = pack::pack_folder(dir_.path(), {.quality = 5});
    if (!packed) throw std::runtime_error(packed.error().display());
    packed_ = std::make_unique<pack::PackedTable>(std::move(*packed));
    view_ = std::make_unique<pack::PackedTable::View>(*packed_);
    table_ = std::make_unique<AssetTable>(view_->manifest());
  }

  const AssetTable& table() const { return *table_; }
  const pack::PackedTable& packed() const { return *packed_; }
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  vel::testing::TempDir dir_;
  std::unique_ptr<pack::PackedTable> packed_;
  std::unique_ptr<pack::PackedTable::View> view_;
  std::unique_ptr<AssetTable> table_;
};

}  // namespace vel::assets::testing
