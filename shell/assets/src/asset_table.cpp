/*
 * Turns the path of a page request into a complete answer from compressed files held in memory.
 * The path is reduced to a table key, looked up by binary search with fallbacks that end at the
 * shell document, decompressed afresh for that request, and given a content type and, for HTML, a
 * security policy. The policies are built once in the constructor, so a request only reads the
 * members. What the table keeps of the files and hashes is views, while the policies are its own
 * strings.
 */
#include "vel/assets/asset_table.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "vel/client/log.hpp"

namespace vel::assets {
namespace {

// Fallbacks are logged at debug level under a target that the default filter leaves off:
// every route of the page goes through them, so they are noise unless someone asks.
constexpr std::string_view kLogTarget = "vel_assets";

// Gives -1 for anything but a hex digit, so that a caller can tell a bad digit from a real 0.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_html(std::string_view path) { return path.ends_with(".html"); }

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound asks for two characters after the "%", so a cut-off escape at the end, such as
    // "%4", is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%41" this is 4 * 16 + 1 = 65, the letter "A". The result is not scanned again, so
        // "%2541" comes out as "%41".
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    // After a bad escape only the "%" is copied and the scan goes on at the next character, so
    // "%%41" gives "%A".
    out += text[i];
  }
  return out;
}

std::string request_key(std::string_view url_path) {
  // The cut comes before the decoding, so an encoded "%3F" stays part of the path instead of
  // starting a query. "/docs/?q=1" becomes "/docs/" here and "/docs" one line later.
  if (auto cut = url_path.find_first_of("?#"); cut != std::string_view::npos) url_path = url_path.substr(0, cut);
  if (url_path.ends_with('/')) url_path.remove_suffix(1);
  std::string path = percent_decode(url_path);
  if (path.empty()) return "/index.html";
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return path;
}

std::string_view content_type_of(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  }};
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The comparison is case-sensitive, so "A.PNG" gets the default type.
  for (const auto& [ext, type] : kTypes) {
    if (name.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

AssetTable::AssetTable(EmbeddedManifest manifest, std::string_view policy)
    : manifest_(manifest),
      policy_(policy),
      html_policy_(with_script_sources(policy, manifest.script_hashes)) {
  for (const auto& doc : manifest_.html_hashes) {
    if (doc.inline_script_hashes.empty()) continue;
    std::vector<std::string_view> sources(manifest_.script_hashes.begin(), manifest_.script_hashes.end());
    // A document with inline scripts needs the hashes of the script files as well as its own,
    // because its policy replaces html_policy_ instead of adding to it.
    sources.insert(sources.end(), doc.inline_script_hashes.begin(), doc.inline_script_hashes.end());
    inline_policies_.emplace(std::string(doc.path), with_script_sources(policy_, sources));
  }
}

const EmbeddedFile* AssetTable::find(std::string_view key) const {
  const auto files = manifest_.files;
  // The binary search relies on the files being sorted by path; in an unsorted table it could miss
  // an entry that is there.
  const auto it = std::ranges::lower_bound(files, key, {}, &EmbeddedFile::path);
  if (it == files.end() || it->path != key) return nullptr;
  return &*it;
}

std::string AssetTable::policy_for(std::string_view path) const {
  if (auto it = inline_policies_.find(path); it != inline_policies_.end()) return it->second;
  return html_policy_;
}

Result<Asset> AssetTable::get(std::string_view url_path) const {
  const std::string path = request_key(url_path);
  // `path` keeps what was asked for, for the log and the error, while `key` moves through the
  // fallbacks. With only "/index.html" in the table, "/chat" tries "/chat", "/chat.html",
  // "/chat/index.html" and then "/index.html".
  std::string key = path;
  const EmbeddedFile* file = find(key);
  if (!file) {
    auto log = vel::log::get(kLogTarget);
    log->debug("Asset `{}` not found; fallback to {}.html", path, path);
    key = path + ".html";
    file = find(key);
    if (!file) {
      log->debug("Asset `{}` not found; fallback to {}/index.html", path, path);
      key = path + "/index.html";
      file = find(key);
    }
    if (!file) {
      log->debug("Asset `{}` not found; fallback to index.html", path);
      key = "/index.html";
      file = find(key);
    }
    if (!file) return fail(CoreError::internal("asset not found: " + path));
  }

  auto bytes = decompress(file->brotli, file->size);
  if (!bytes) {
    // The key is added so that the error names the entry that failed, which may be a fallback and
    // not the requested path.
    const auto* internal = bytes.error().get<CoreError::Internal>();
    return fail(CoreError::internal((internal ? internal->text : bytes.error().display()) + ": " + key));
  }

  // Type and policy follow the entry that answered: "/chat" served from "/index.html" is
  // "text/html" and carries that document's policy.
  Asset asset{.path = key, .bytes = std::move(*bytes), .content_type = std::string(content_type_of(key))};
  if (is_html(key)) asset.csp = policy_for(key);
  return asset;
}

}  // namespace vel::assets
