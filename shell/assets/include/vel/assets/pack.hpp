#pragma once

// Build-time side of the embedded assets: compresses the front end's output folder and
// writes the C++ source that carries it. Used by the host tool vel-asset-pack and by tests;
// the program itself never links it.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vel/assets/embedded_file.hpp"
#include "vel/client/error.hpp"

namespace vel::assets::pack {

struct CompressOptions {
  int quality = 11;  // 0..11
  int window_bits = 22;
};

// One Brotli stream of the whole input.
Result<std::string> compress(std::string_view bytes, CompressOptions options = {});

// The CSP source of a script: "'sha256-" + base64 of the SHA-256 of `bytes` + "'".
std::string script_hash(std::string_view bytes);

// The contents of the inline <script> elements of an HTML document (those without a src
// attribute), in document order.
std::vector<std::string_view> inline_scripts(std::string_view html);

// The src values of the <script> elements that load files, in document order.
std::vector<std::string> script_sources(std::string_view html);

struct PackedFile {
  std::string path;  // "/assets/index-abc.js"
  std::string brotli;
  std::size_t size = 0;
};

struct PackedHtml {
  std::string path;
  std::vector<std::string> inline_script_hashes;
};

// A packed output folder. Owns its bytes; view() lends them to an AssetTable.
struct PackedTable {
  std::vector<PackedFile> files;            // sorted by path
  std::vector<std::string> script_hashes;   // scripts of /index.html in order, then the rest by path
  std::vector<PackedHtml> html;             // every HTML document, sorted by path

  class View {
   public:
    explicit View(const PackedTable& t);
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    EmbeddedManifest manifest() const;

   private:
    std::vector<EmbeddedFile> files_;
    std::vector<std::string_view> hashes_;
    std::vector<std::vector<std::string_view>> inline_;
    std::vector<EmbeddedHtmlHashes> html_;
  };
};

// Packs every regular file under `folder` (keys are "/" + the path relative to it, with "/"
// separators). Fails when the folder holds no "index.html" or a file cannot be read.
Result<PackedTable> pack_folder(const std::filesystem::path& folder, CompressOptions options = {});

// The C++ source that defines vel::assets::embedded_manifest() for `table`.
std::string render_source(const PackedTable& table);

}  // namespace vel::assets::pack
