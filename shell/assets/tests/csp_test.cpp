/*
 * Pins down the Content-Security-Policy sent with HTML, from the constant text to the header on a
 * served page. The first test fixes the base policy, the second checks how with_script_sources
 * inserts hashes into a policy string, and the third looks pages up in a packed site to see both
 * combined. Scripts and stylesheets must come back with no policy.
 */
#include "vel/assets/csp.hpp"

#include <gtest/gtest.h>

#include "site_fixture.hpp"

namespace vel::assets {
namespace {

using testing::kAppHash;
using testing::kInlineHash;
using testing::PackedSite;

TEST(ContentSecurityPolicy, IsTheConfiguredPolicyWordForWord) {
  EXPECT_EQ(kContentSecurityPolicy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "font-src 'self' data:; connect-src ipc: http://ipc.localhost");
}

TEST(ContentSecurityPolicy, ScriptSourcesGoToScriptSrcOnlyAndInOrder) {
  const std::string_view two[] = {"'sha256-A'", "'sha256-B'"};
  struct Case {
    std::string_view policy;
    std::span<const std::string_view> sources;
    std::string_view expected;
  };
  // New sources go after the last existing one and before any space ahead of the semicolon. The
  // directive name matches in any letter case and keeps its spelling. Without a script-src, one is
  // appended with 'self' in it, because browsers then stop consulting default-src for scripts.
  const Case cases[] = {
      {kContentSecurityPolicy, two,
       "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self' 'unsafe-inline'; "
       "img-src 'self' data:; font-src 'self' data:; connect-src ipc: http://ipc.localhost"},
      {kContentSecurityPolicy, {}, kContentSecurityPolicy},
      // Only the directive named script-src, not one that merely starts with it.
      {"script-src-elem 'none'; Script-Src 'self' ; img-src *", two,
       "script-src-elem 'none'; Script-Src 'self' 'sha256-A' 'sha256-B' ; img-src *"},
      {"default-src 'self'", two, "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.policy);
    EXPECT_EQ(with_script_sources(c.policy, c.sources), c.expected);
  }
}

TEST(ContentSecurityPolicy, HtmlResponsesCarryTheScriptHashesAndTheirOwnInlineOnes) {
  PackedSite site;
  // The document's scripts first, then the one only imported later, then index.html's inline one.
  const std::string lazy_hash = pack::script_hash("export default [];\n");
  const std::string index_policy =
      "default-src 'self'; script-src 'self' " + std::string(kAppHash) + " " + lazy_hash + " " + kInlineHash +
      "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:; "
      "connect-src ipc: http://ipc.localhost";
  // Inline hashes belong to the document that contains the script, so the other pages get the same
  // policy without index.html's last hash.
  const std::string other_policy =
      "default-src 'self'; script-src 'self' " + std::string(kAppHash) + " " + lazy_hash +
      "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:; "
      "connect-src ipc: http://ipc.localhost";

  struct Case {
    const char* request;
    std::optional<std::string> csp;
  };
  // "/some/route" falls back to index.html and must therefore carry that page's policy, inline
  // hash included; otherwise its inline script would be blocked.
  const Case cases[] = {
      {"/", index_policy},
      {"/some/route", index_policy},
      {"/about", other_policy},
      {"/docs/", other_policy},
      {"/assets/app.js", std::nullopt},
      {"/assets/style.css", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto got = site.table().get(c.request);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->csp, c.csp);
  }
}

}  // namespace
}  // namespace vel::assets
