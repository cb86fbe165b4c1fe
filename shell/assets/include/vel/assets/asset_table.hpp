#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vel/assets/csp.hpp"
#include "vel/assets/embedded_file.hpp"
#include "vel/client/error.hpp"

namespace vel::assets {

// What the shell sends back for one request of the page.
struct Asset {
  std::string path;          // the table entry that answered ("/index.html" for a fallback)
  std::string bytes;         // decompressed
  std::string content_type;  // "text/html", "text/css", "text/javascript", …
  // The Content-Security-Policy header value; set for HTML documents only.
  std::optional<std::string> csp;

  bool operator==(const Asset&) const = default;
};

// The front end's files, served from memory. Lookup is read-only and keeps no state between
// requests, so one table may answer from any thread.
class AssetTable {
 public:
  // The manifest's files must be sorted by path and outlive the table.
  explicit AssetTable(EmbeddedManifest manifest, std::string_view policy = kContentSecurityPolicy);

  // The table of the front end built into this program.
  static const AssetTable& embedded();

  // Answers a request of the window. `url_path` is the path of the request URL
  // (velmora://localhost/<path> gives "/<path>"; a query or fragment is ignored). A path that
  // is not in the table falls back to "<path>.html", "<path>/index.html", then "/index.html",
  // so every page route gets the HTML shell document. Fails only when even "/index.html" is
  // missing or a stream does not decompress to its recorded size: both are faults of the build.
  Result<Asset> get(std::string_view url_path) const;

  // The policy sent with the HTML document `path`: the configured one with the script hashes
  // (and the document's own inline-script hashes) added to `script-src`.
  std::string policy_for(std::string_view path) const;

  // The entry stored under `key` exactly ("/index.html"), without fallbacks.
  const EmbeddedFile* find(std::string_view key) const;

  std::span<const EmbeddedFile> files() const { return manifest_.files; }
  std::span<const std::string_view> script_hashes() const { return manifest_.script_hashes; }

 private:
  EmbeddedManifest manifest_;
  std::string policy_;
  std::string html_policy_;  // policy_ with the script hashes, for documents without inline scripts
  std::map<std::string, std::string, std::less<>> inline_policies_;  // documents with inline scripts
};

// The request path as the table knows it: a query or fragment cut off, one trailing "/"
// dropped, percent-decoded, "/index.html" for an empty path, a leading "/" ensured.
std::string request_key(std::string_view url_path);

// "%41" → "A"; an escape that is not two hex digits is kept as it is.
std::string percent_decode(std::string_view text);

// The content type of a file name, by its extension; "application/octet-stream" for others.
std::string_view content_type_of(std::string_view path);

// Decompresses one Brotli stream that must come out exactly `size` bytes long.
Result<std::string> decompress(std::span<const unsigned char> brotli, std::size_t size);

}  // namespace vel::assets
