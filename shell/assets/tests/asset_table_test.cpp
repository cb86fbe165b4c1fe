/*
 * Checks what a request string gets back from AssetTable::get: the entry that answers, its content
 * type, bytes and policy, and the debug lines logged on the way. Lookups with fallbacks run
 * against PackedSite, a small folder packed into a temporary table, while failures use HandTable,
 * whose manifest can be made to disagree with its streams. The last test calls the helpers for
 * request keys, percent-decoding and content types directly, without a table.
 */
#include "vel/assets/asset_table.hpp"

#include <gtest/gtest.h>

#include "site_fixture.hpp"
#include "vel/client/log.hpp"
#include "vel/testing/support.hpp"

namespace vel::assets {
namespace {

using testing::PackedSite;
using testing::site_files;

TEST(AssetLookup, ServesEachPathFromItsEntryOrTheFallbacks) {
  struct Case {
    const char* request;
    const char* served;  // the entry that answers
    const char* type;
  };
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/assets/app.js", "/assets/app.js", "text/javascript"},
      {"/assets/style.css", "/assets/style.css", "text/css"},
      {"/img/logo.svg", "/img/logo.svg", "image/svg+xml"},
      {"/blob.bin", "/blob.bin", "application/octet-stream"},
      {"assets/app.js", "/assets/app.js", "text/javascript"},       // no leading slash
      {"/assets/app.js?v=2#top", "/assets/app.js", "text/javascript"},  // query and fragment ignored
      {"/with%20space.txt", "/with space.txt", "text/plain"},        // percent-decoded
      {"/%61bout", "/about.html", "text/html"},                      // decoded before the fallbacks
      {"/about", "/about.html", "text/html"},                        // "<path>.html"
      {"/about/", "/about.html", "text/html"},                       // one trailing slash dropped
      {"/docs", "/docs/index.html", "text/html"},                    // "<path>/index.html"
      {"/docs/", "/docs/index.html", "text/html"},
      {"/settings/models", "/index.html", "text/html"},              // a page route
      {"/assets/missing.js", "/index.html", "text/html"},            // a missing script gets the document too
      {"/ASSETS/app.js", "/index.html", "text/html"},                // paths are case-sensitive
      {"/assets/app.js//", "/index.html", "text/html"},              // only one slash is dropped
      {"/%zz", "/index.html", "text/html"},                          // a bad escape is kept, then falls back
  };
  PackedSite site;
  // The fixture's keys carry the leading slash, as served paths do, so a case's expected entry is
  // also the key to its expected bytes.
  const auto files = site_files();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto got = site.table().get(c.request);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->path, c.served);
    EXPECT_EQ(got->content_type, c.type);
    EXPECT_EQ(got->bytes, files.at(c.served));
    // The policy depends on the entry served, not on the request: "/assets/missing.js" is answered
    // with index.html and so must carry one.
    EXPECT_EQ(got->csp.has_value(), std::string_view(c.served).ends_with(".html"));
  }
}

TEST(AssetLookup, LogsEachFallbackItTriesAtDebug) {
  // Fallback lines are logged at debug level, so the filter has to admit vel_assets at that level
  // before any lookup runs.
  vel::log::init(*vel::log::Filter::parse("vel_assets=debug"), false, vel::log::Output::Stderr);
  PackedSite site;
  struct Case {
    const char* request;
    std::vector<std::string> lines;
  };
  // A line names the decoded key and the candidate tried next. "/docs/" loses its slash, misses at
  // /docs, then at /docs.html, and is found at /docs/index.html, which makes two lines; a direct
  // hit logs none.
  const Case cases[] = {
      {"/assets/app.js", {}},
      {"/about", {"Asset `/about` not found; fallback to /about.html"}},
      {"/docs/",
       {"Asset `/docs` not found; fallback to /docs.html", "Asset `/docs` not found; fallback to /docs/index.html"}},
      {"/a%20b",
       {"Asset `/a b` not found; fallback to /a b.html", "Asset `/a b` not found; fallback to /a b/index.html",
        "Asset `/a b` not found; fallback to index.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    vel::testing::LogCapture capture;
    // The lookup has to run while this case's capture is alive; a fresh one per case keeps earlier
    // lines out of the comparison.
    ASSERT_TRUE(site.table().get(c.request));
    std::vector<std::string> lines;
    for (const auto& r : capture.find("vel_assets", spdlog::level::debug, "")) lines.push_back(r.message);
    EXPECT_EQ(lines, c.lines);
  }
  // Puts the default filter back, so tests that run later in this process don't inherit the debug
  // level.
  vel::log::init(vel::log::Filter::default_filter(), false, vel::log::Output::Stderr);
}

// Builds a table by hand from (path, bytes) pairs, already sorted.
using Entries = std::vector<std::pair<std::string, std::string>>;

struct HandTable {
  std::vector<std::string> paths;
  std::vector<std::string> streams;
  std::vector<EmbeddedFile> files;

  // size_error shifts only the recorded size, never the stream: "<!doctype html>" has 15 bytes, so
  // -1 records 14 and 1 records 16.
  explicit HandTable(const Entries& entries, std::ptrdiff_t size_error = 0) {
    for (const auto& [path, bytes] : entries) {
      paths.push_back(path);
      streams.push_back(*pack::compress(bytes));
    }
    // A second loop is needed because the entries view strings held in the two vectors. Growing a
    // vector moves its strings, which would leave views taken in the first loop dangling.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      files.push_back(EmbeddedFile{
          .path = paths[i],
          .brotli = {reinterpret_cast<const unsigned char*>(streams[i].data()), streams[i].size()},
          .size = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(entries[i].second.size()) + size_error)});
    }
  }
  HandTable(const HandTable&) = delete;  // files point into this object's own strings
  // Only the files are filled in; the manifest's other members keep their defaults.
  EmbeddedManifest manifest() const { return {.files = files}; }
};

TEST(AssetLookup, WithoutAnIndexDocumentAMissingPathIsNotFound) {
  HandTable hand(Entries{{"/app.js", "x"}});
  AssetTable table(hand.manifest());
  // The last fallback is /index.html, which this table lacks, so the lookup runs out of candidates
  // and the error quotes the path asked for.
  auto got = table.get("/nowhere");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(), "internal error: asset not found: /nowhere");
  EXPECT_TRUE(table.get("/app.js"));
  EXPECT_FALSE(table.get("/"));
}

TEST(AssetLookup, AStreamThatDoesNotMatchItsRecordedSizeIsAnError) {
  // Covers both directions: a stream that decodes to one byte more than recorded, and one that
  // ends a byte short.
  for (std::ptrdiff_t error : {-1, 1}) {
    SCOPED_TRACE(error);
    HandTable hand(Entries{{"/index.html", "<!doctype html>"}}, error);
    auto got = AssetTable(hand.manifest()).get("/");
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().display().find("recorded size: /index.html"), std::string::npos) << got.error();
  }
  HandTable hand(Entries{{"/index.html", "<!doctype html>"}});
  hand.streams[0] = "not brotli at all";
  // The view built by the constructor still has the old stream's length, and the assignment may
  // have moved the buffer, so it must be taken again. The recorded size stays correct, leaving the
  // stream itself as the cause of the error.
  hand.files[0].brotli = {reinterpret_cast<const unsigned char*>(hand.streams[0].data()), hand.streams[0].size()};
  auto got = AssetTable(hand.manifest()).get("/");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(), "internal error: embedded asset is not a valid Brotli stream: /index.html");
}

TEST(AssetLookup, RequestKeyAndContentTypeRules) {
  EXPECT_EQ(request_key(""), "/index.html");
  EXPECT_EQ(request_key("/"), "/index.html");
  // This holds because the trailing slash is dropped from the raw text before decoding; the other
  // order would give "/a/b".
  EXPECT_EQ(request_key("/a%2Fb%2f"), "/a/b/");  // an encoded slash is not the trailing one
  EXPECT_EQ(request_key("/%E4%B8%AD"), "/\xE4\xB8\xAD");
  // An escape needs two hex digits after the percent sign; with fewer left, the text stays as it
  // is.
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("100%"), "100%");
  // A dot in a folder name does not count as an extension.
  EXPECT_EQ(content_type_of("/a.b/c"), "application/octet-stream");
  EXPECT_EQ(content_type_of("/x.mjs"), "text/javascript");
  EXPECT_EQ(content_type_of("/x.json"), "application/json");
  EXPECT_EQ(content_type_of("/font.woff2"), "font/woff2");
  // Extensions are matched case-sensitively, as paths are.
  EXPECT_EQ(content_type_of("/INDEX.HTML"), "application/octet-stream");
}

}  // namespace
}  // namespace vel::assets
