/*
 * Packs a front end folder into memory and lends the result out as a manifest. pack_folder lists
 * and sorts the files, then reads each one, compresses it and hashes the original bytes of scripts
 * and inline scripts; a failure at any file ends the whole run. The script hashes are put in order
 * last, once the contents of "/index.html" are known. A View then builds arrays of views over the
 * finished table, so the table must outlive the View, and the View must outlive the manifests it
 * hands out.
 */
#include "vel/assets/pack.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace vel::assets::pack {
namespace fs = std::filesystem;
namespace {

bool is_script(std::string_view path) { return path.ends_with(".js") || path.ends_with(".mjs"); }

Result<std::string> read_whole(const fs::path& p) {
  // Binary mode matters because sizes and hashes are taken from these bytes and must match what is
  // served later.
  std::ifstream in(p, std::ios::binary);
  if (!in) return fail(CoreError::internal("cannot read " + p.string()));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail(CoreError::internal("cannot read " + p.string()));
  return bytes;
}

// The table key of a script src of /index.html: "/assets/x.js", "./assets/x.js" and
// "assets/x.js" all name "/assets/x.js". Other origins are not ours and name nothing.
std::string key_of_src(std::string src) {
  // The empty result matches no script, because the keys made by pack_folder start with "/".
  if (src.find("://") != std::string::npos || src.starts_with("//")) return {};
  // "./assets/x.js" loses its first two characters here and gets a "/" in front on the next line,
  // giving "/assets/x.js".
  if (src.starts_with("./")) src.erase(0, 2);
  if (!src.starts_with('/')) src.insert(src.begin(), '/');
  return src;
}

}  // namespace

Result<std::string> compress(std::string_view bytes, CompressOptions options) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only for input too large to bound
  // Holds the buffer's capacity before the call and the compressed length after it, to which the
  // string is then cut.
  std::size_t size = out.size();
  const BROTLI_BOOL ok = BrotliEncoderCompress(options.quality, options.window_bits, BROTLI_MODE_GENERIC,
                                               bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) return fail(CoreError::internal("brotli compression failed"));
  out.resize(size);
  return out;
}

std::string script_hash(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Base64 turns each 3 bytes, or a last part of them, into 4 characters: 32 bytes need 4 * 11 =
  // 44, plus one for the NUL that EVP_EncodeBlock writes. The returned length leaves out that NUL.
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n)) + "'";
}

Result<PackedTable> pack_folder(const fs::path& folder, CompressOptions options) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail(CoreError::internal("not a folder: " + folder.string()));

  std::vector<std::pair<std::string, fs::path>> found;
  // The error code forms of the constructor and of increment report failures through `ec`. An
  // error ends the loop just as the end of the listing does, so `ec` has to be checked afterwards.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    found.emplace_back("/" + it->path().lexically_relative(folder).generic_string(), it->path());
  }
  if (ec) return fail(CoreError::internal("cannot list " + folder.string() + ": " + ec.message()));
  // Directory order is unspecified. Sorting by key makes the output repeatable and gives
  // AssetTable::find the order its binary search needs; `files`, `html` and `scripts` are all
  // filled in this order.
  std::ranges::sort(found);

  PackedTable table;
  std::string index_html;
  std::vector<std::pair<std::string, std::string>> scripts;  // key, hash
  for (const auto& [key, path] : found) {
    auto bytes = read_whole(path);
    if (!bytes) return fail(bytes.error());
    auto packed = compress(*bytes, options);
    if (!packed) return fail(packed.error());
    // The hash covers the bytes before compression, since the browser checks the script it
    // receives decompressed.
    if (is_script(key)) scripts.emplace_back(key, script_hash(*bytes));
    if (key.ends_with(".html")) {
      PackedHtml doc{.path = key};
      for (auto text : inline_scripts(*bytes)) doc.inline_script_hashes.push_back(script_hash(text));
      table.html.push_back(std::move(doc));
      if (key == "/index.html") index_html = *bytes;
    }
    table.files.push_back(PackedFile{.path = key, .brotli = std::move(*packed), .size = bytes->size()});
  }
  if (std::ranges::find(table.files, std::string_view("/index.html"), &PackedFile::path) == table.files.end()) {
    return fail(CoreError::internal("no index.html in " + folder.string()));
  }

  // The scripts the document loads come first, in its order; the ones they load later follow.
  std::set<std::string> taken;
  for (const auto& src : script_sources(index_html)) {
    const std::string key = key_of_src(src);
    auto it = std::ranges::find(scripts, key, &std::pair<std::string, std::string>::first);
    // The insert runs only for a script that was found, and it fails on a repeat, so a script
    // loaded twice is listed once. If the page loads "/b.js" and the folder also holds "/a.js",
    // the result is the hash of b and then that of a.
    if (it != scripts.end() && taken.insert(key).second) table.script_hashes.push_back(it->second);
  }
  // Picks up the scripts that the page does not name itself, so each script file in the folder has
  // its hash in the list.
  for (const auto& [key, hash] : scripts) {
    if (taken.insert(key).second) table.script_hashes.push_back(hash);
  }
  return table;
}

// Copies no file bytes or text: the entries point into `t`, which must stay alive and unchanged
// while the View is in use.
PackedTable::View::View(const PackedTable& t) {
  for (const auto& f : t.files) {
    files_.push_back(EmbeddedFile{
        .path = f.path,
        .brotli = {reinterpret_cast<const unsigned char*>(f.brotli.data()), f.brotli.size()},
        .size = f.size});
  }
  hashes_.assign(t.script_hashes.begin(), t.script_hashes.end());
  inline_.reserve(t.html.size());  // html_ points into inline_: no reallocation after this
  for (const auto& doc : t.html) {
    inline_.emplace_back(doc.inline_script_hashes.begin(), doc.inline_script_hashes.end());
    // The span points at the vector just stored in `inline_`, so it is taken after the insertion
    // and not from a temporary.
    html_.push_back(EmbeddedHtmlHashes{.path = doc.path, .inline_script_hashes = inline_.back()});
  }
}

EmbeddedManifest PackedTable::View::manifest() const {
  // The spans refer to this View's own vectors, so the manifest is valid only as long as the View
  // is.
  return EmbeddedManifest{.files = files_, .script_hashes = hashes_, .html_hashes = html_};
}

}  // namespace vel::assets::pack
