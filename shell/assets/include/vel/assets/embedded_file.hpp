#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vel::assets {

// One file of the front end as the build embeds it: its absolute path in the table
// ("/index.html"), the file compressed whole as one Brotli stream, and its size once
// decompressed.
struct EmbeddedFile {
  std::string_view path;
  std::span<const unsigned char> brotli;
  std::size_t size = 0;
};

// The inline-script hashes of one HTML document ("'sha256-…'" each).
struct EmbeddedHtmlHashes {
  std::string_view path;
  std::span<const std::string_view> inline_script_hashes;
};

// Everything the build lays down for the table. Views only: the bytes live in the generated
// source (or, in tests, in whatever packed them).
struct EmbeddedManifest {
  std::span<const EmbeddedFile> files;
  // One "'sha256-<base64>'" per script file, the page's entry script first.
  std::span<const std::string_view> script_hashes;
  std::span<const EmbeddedHtmlHashes> html_hashes;
};

// The table that the build generated from web/ (defined in the generated source).
const EmbeddedManifest& embedded_manifest();

}  // namespace vel::assets
