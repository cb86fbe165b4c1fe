// Reading openclaw.json (the shared token, the unauthenticated-local test) and rewriting it
// beside other programs that write it too.
#include "vel/gateway/config/openclaw_config.hpp"

#include <filesystem>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <string>

#include <gtest/gtest.h>

#include "gateway_env.hpp"
#include "vel/client/text.hpp"
#include "vel/platform/program_runner.hpp"

namespace vel::gateway {
namespace {

using testing::GatewayEnv;

// The UTF-8 byte-order mark, three bytes long. Being a std::string, it can be joined to the
// literals below with +.
const std::string kBom = "\xEF\xBB\xBF";

// The mark goes only when all three of its bytes open the text: a cut-off one of two bytes stays,
// and so does a whole one after a space.
TEST(StripUtf8Bom, RemovesOnlyALeadingMark) {
  EXPECT_EQ(strip_utf8_bom(kBom + "{}"), "{}");
  EXPECT_EQ(strip_utf8_bom(kBom), "");
  EXPECT_EQ(strip_utf8_bom("\xEF\xBB"), "\xEF\xBB");
  EXPECT_EQ(strip_utf8_bom(" " + kBom), " " + kBom);
  EXPECT_EQ(strip_utf8_bom(""), "");
}

// Each blanked character becomes one space and line breaks are kept, so the text keeps its length
// and a parser's position still fits the file as written.
TEST(BlankCommentsAndTrailingCommas, BlanksOnlyWhatIsOutsideStrings) {
  struct Case {
    std::string name;
    std::string text;
    std::string blanked;
  };
  const Case cases[] = {
      {"plain JSON", R"({"a": [1, 2], "b": {}})", R"({"a": [1, 2], "b": {}})"},
      {"line comment, line break kept", "{ // x\n\"a\": 1}", "{     \n\"a\": 1}"},
      {"line comment to the end", "{} // x", "{}     "},
      {"line comment ends at CR", "{} //x\r\n", "{}    \r\n"},
      {"block comment over lines", "{/* a\nb */}", "{    \n    }"},
      {"trailing commas in objects and arrays", R"({"a": [1, 2,], "b": {"c": 3,},})",
       R"({"a": [1, 2 ], "b": {"c": 3 } })"},
      {"comments between a comma and its bracket", "[1, /* x */ // y\n]", "[1" + std::string(14, ' ') + "\n]"},
      {"a trailing comma after a string", R"(["a",])", R"(["a" ])"},
      {"comment marks inside strings", R"({"u": "http://x/*y*/", "c": "a,]"})",
       R"({"u": "http://x/*y*/", "c": "a,]"})"},
      {"escaped quote inside a string", R"({"a": "q\" // no", "b": 1,})", R"({"a": "q\" // no", "b": 1 })"},
      {"escaped backslash ends the string", R"({"a": "\\", /* c */ "b": 1})", R"({"a": "\\",         "b": 1})"},
      {"a comma after an opening bracket stays", "[,]", "[,]"},
      {"a comma after a colon stays", R"({"a":,})", R"({"a":,})"},
      {"a second comma stays", "[1,,]", "[1,,]"},
      {"a leading comma stays", ",1", ",1"},
      {"unclosed block comment stays", "{} /* x", "{} /* x"},
      {"lone slash stays", "{} / 1", "{} / 1"},
      {"unclosed string", R"({"a // b)", R"({"a // b)"},
      {"string ends on a backslash", "\"a\\", "\"a\\"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    // The trace gives the row's name, as the texts themselves are hard to tell apart in a failure
    // message.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(blank_comments_and_trailing_commas(c.text), c.blanked);
  }
}

TEST(ParseOpenclawJson, SaysWhenTheTextWasNotPlainJson) {
  // The two slashes are inside a string, so they must neither be blanked nor set has_comments.
  auto plain = parse_openclaw_json(kBom + R"({"a": "//"})");
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->doc, nlohmann::json({{"a", "//"}}));
  EXPECT_FALSE(plain->has_comments);  // a byte-order mark is not a comment

  auto commented = parse_openclaw_json("{\"a\": [1,], // x\n}");
  ASSERT_TRUE(commented) << commented.error().message;
  // The inner {1} is a one-element array, so the expected document is {"a": [1]}, without an empty
  // element for the trailing comma.
  EXPECT_EQ(commented->doc, nlohmann::json({{"a", {1}}}));
  EXPECT_TRUE(commented->has_comments);

  // The error points into the file as written, comments included.
  auto bad = parse_openclaw_json("/* one\ntwo */ {\n  \"a\": x}");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("parse error at line 3, column 8")) << bad.error().message;
}

// One row holds the expected answers of both readers for the same file, since they can differ: a
// file that cannot be parsed has no token, yet does not count as an unauthenticated local gateway.
struct TokenCase {
  std::string name;
  std::optional<std::string> file;  // none: no file
  std::optional<std::string> token;
  // True only when the file parses, gateway.mode is the string "local" and no usable token is
  // found.
  bool unauthenticated_local;
};

TEST(ConfigGatewayToken, ReadsTheFileLeniently) {
  // A token has to be a string with something left after trimming, and trimming covers Unicode
  // blanks: an ideographic space before "x y" and a no-break space after it go, while the space
  // inside stays. The number 42 is not turned into text but counts as missing. One broken UTF-8
  // byte makes the whole file unreadable, not just the token.
  const TokenCase cases[] = {
      {"missing file", std::nullopt, std::nullopt, false},
      {"empty file", "", std::nullopt, false},
      {"blank file", " \n", std::nullopt, false},
      {"not JSON", "token = abc", std::nullopt, false},
      {"a comment is skipped", "// managed\n{\"gateway\":{\"auth\":{\"token\":\"t\"}}}", "t", false},
      {"a trailing comma is skipped", R"({"gateway":{"auth":{"token":"t",}}})", "t", false},
      {"a comment before a trailing comma's brace",
       "{\"gateway\":{\"mode\":\"local\",/* old: \"token\":\"x\" */\"auth\":{\"token\":\"\"},},}", std::nullopt, true},
      {"a byte-order mark, comments and trailing commas",
       kBom + "{\n  // hand-edited\n  \"gateway\": {\"mode\": \"local\", \"auth\": {\"token\": \"t // x\",},},\n}\n",
       "t // x", false},
      {"not JSON even without its comments", "// managed\n{gateway: {auth: {token: \"t\"}}}", std::nullopt, false},
      {"byte-order mark and blanks around the token",
       kBom + R"({"gateway":{"mode":"local","auth":{"mode":"token","token":"  abc  "}}})", "abc", false},
      {"unicode blanks", "{\"gateway\":{\"auth\":{\"token\":\"\xE3\x80\x80x y\xC2\xA0\"}}}", "x y", false},
      {"blank token is missing", R"({"gateway":{"mode":"local","auth":{"token":" \t\n "}}})", std::nullopt, true},
      {"empty token is missing", R"({"gateway":{"mode":"local","auth":{"token":""}}})", std::nullopt, true},
      {"empty token in remote mode", R"({"gateway":{"mode":"remote","auth":{"token":""}}})", std::nullopt, false},
      {"number token", R"({"gateway":{"mode":"local","auth":{"token":42}}})", std::nullopt, true},
      {"null token", R"({"gateway":{"mode":"local","auth":{"token":null}}})", std::nullopt, true},
      {"no auth", R"({"gateway":{"mode":"local"}})", std::nullopt, true},
      {"auth not an object", R"({"gateway":{"mode":"local","auth":"token"}})", std::nullopt, true},
      {"remote mode without token", R"({"gateway":{"mode":"remote"}})", std::nullopt, false},
      {"mode not a string", R"({"gateway":{"mode":["local"]}})", std::nullopt, false},
      {"gateway not an object", R"({"gateway":"local"})", std::nullopt, false},
      {"root is an array", R"([{"gateway":{"auth":{"token":"t"}}}])", std::nullopt, false},
      {"byte-order mark and local mode", kBom + R"({"gateway":{"mode":"local"}})", std::nullopt, true},
      {"duplicate keys keep the last", R"({"gateway":{"auth":{"token":"a","token":"b"}}})", "b", false},
      {"broken UTF-8 inside a string", "{\"gateway\":{\"auth\":{\"token\":\"a\xff\"}}}", std::nullopt, false},
  };
  GatewayEnv env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one scratch folder, so the file of the previous row must go first. Removing a
    // file that is not there is no error, which the first row relies on.
    std::filesystem::remove(env.config());
    // An empty string still writes a file, which keeps "empty file" apart from "missing file".
    if (c.file) env.write_config(*c.file);
    EXPECT_EQ(config_gateway_token(), c.token);
    EXPECT_EQ(local_gateway_unauthenticated(), c.unauthenticated_local);
  }
}

TEST(ConfigGatewayToken, FollowsConfigPathAndFailsQuietlyWithoutHome) {
  GatewayEnv env;
  const auto elsewhere = env.tmp().path() / "elsewhere.json";
  vel::testing::write_file(elsewhere, R"({"gateway":{"mode":"local","auth":{"token":"other"}}})");
  env.write_config(R"({"gateway":{"mode":"local"}})");
  {
    // The variable holds only inside this block. After it the same calls read the default file
    // again, which has local mode and no token.
    vel::testing::ScopedEnv config_path("OPENCLAW_CONFIG_PATH", elsewhere.c_str());
    EXPECT_EQ(config_gateway_token(), "other");
    EXPECT_FALSE(local_gateway_unauthenticated());
  }
  EXPECT_EQ(config_gateway_token(), std::nullopt);
  EXPECT_TRUE(local_gateway_unauthenticated());

  // Without HOME both calls answer as for a missing file, although the scratch file is still
  // there.
  vel::testing::ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(config_gateway_token(), std::nullopt);
  EXPECT_FALSE(local_gateway_unauthenticated());
}

TEST(ReadOpenclawConfig, TellsMissingFromBrokenFiles) {
  GatewayEnv env;
  auto missing = read_openclaw_config(env.config());
  ASSERT_TRUE(missing) << missing.error();
  // The Result succeeds and the optional inside it is empty: a missing file is not an error, and
  // neither is one that holds only a byte-order mark and blanks.
  EXPECT_EQ(*missing, std::nullopt);

  env.write_config(kBom + " \r\n");
  auto blank = read_openclaw_config(env.config());
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(*blank, std::nullopt);

  env.write_config("{\"a\": 1} x");
  auto bad = read_openclaw_config(env.config());
  ASSERT_FALSE(bad);
  // The type is asserted first because the next line dereferences the pointer that get() returns.
  ASSERT_TRUE(bad.error().is<CoreError::Internal>());
  EXPECT_TRUE(bad.error().get<CoreError::Internal>()->text.starts_with("parse openclaw.json: parse error at line 1"))
      << bad.error();

  // The byte C3 opens a two-byte UTF-8 sequence, but a quote follows it. This is reported as a
  // failed read, before any parse error.
  env.write_config("{\"a\": \"\xC3\"}");
  auto not_utf8 = read_openclaw_config(env.config());
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error(), CoreError::internal("read openclaw.json: not UTF-8 text"));

  // A folder can take the name only once the file is gone. Opening it then leads to the system's
  // own error text, with Linux's number 21.
  std::filesystem::remove(env.config());
  std::filesystem::create_directory(env.config());
  auto folder = read_openclaw_config(env.config());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), CoreError::internal("read openclaw.json: Is a directory (os error 21)"));
}

TEST(ReadOpenclawConfig, ReadsCommentsButRefusesThemForARewrite) {
  GatewayEnv env;
  const std::string text = kBom + "{\n  // mine\n  \"gateway\": {\"mode\": \"local\",},\n}\n";
  env.write_config(text);

  auto file = read_openclaw_config_file(env.config());
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->doc, nlohmann::json({{"gateway", {{"mode", "local"}}}}));
  EXPECT_TRUE(file->has_comments);
  auto doc = read_openclaw_config(env.config());
  ASSERT_TRUE(doc) << doc.error();
  // Both readers accept the comments and must agree on the document; only the file variant also
  // tells that there were any.
  EXPECT_EQ(*doc, file->doc);

  auto for_rewrite = read_openclaw_config_for_rewrite(env.config());
  ASSERT_FALSE(for_rewrite);
  EXPECT_EQ(for_rewrite.error().display(),
            "internal error: " + env.config().string() +
                " has comments or trailing commas; it was left unchanged so that they are not lost: remove them to "
                "let Velmora update it");
  // The text is pinned above and the helper is compared here, so a change to either one shows up.
  EXPECT_EQ(for_rewrite.error(), config_has_comments_error(env.config()));

  // A byte-order mark alone does not stop a rewrite, as no text of the user's would be lost with
  // it.
  env.write_config(kBom + R"({"gateway": {"mode": "local"}})");
  auto plain = read_openclaw_config_for_rewrite(env.config());
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, nlohmann::json({{"gateway", {{"mode", "local"}}}}));
  EXPECT_EQ(env.config_text(), kBom + R"({"gateway": {"mode": "local"}})");  // reading changes nothing
}

TEST(ReadOpenclawConfig, AParseErrorDoesNotQuoteTheFile) {
  GatewayEnv env;
  // The token has no quotes, so parsing stops in the middle of it, and the JSON library's own
  // message would repeat the text it had just read. The error may give the position but not that
  // text, because it could end up in a log.
  env.write_config("{\"gateway\": {\"auth\": {\"token\": tok-s3cret}}}");
  auto bad = read_openclaw_config(env.config());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display().find("s3cret"), std::string::npos) << bad.error();
  EXPECT_NE(bad.error().display().find("line 1"), std::string::npos) << bad.error();
}

TEST(WriteOpenclawConfig, LeavesTheFilePrivateWhateverItsOldMode) {
  GatewayEnv env;
  env.write_config("{}");
  ::chmod(env.config().c_str(), 0644);
  ASSERT_TRUE(write_openclaw_config(env.config(), nlohmann::json{{"gateway", {{"auth", {{"token", "t"}}}}}}));
  struct stat st {};
  ASSERT_EQ(::stat(env.config().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the special bits along with the permissions, so a
  // leftover setuid or sticky bit would fail too.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(WriteOpenclawConfig, MakesAMissingFolderPrivate) {
  GatewayEnv env;
  const std::filesystem::path dir = env.tmp().path() / "fresh" / "state";
  // With this umask a folder made with default permissions would get 0755, so the 0700 expected
  // below has to come from the writer. The umask belongs to the whole process and is put back
  // before the first ASSERT can leave the test.
  const mode_t umask_before = ::umask(022);  // a desktop session's
  const auto written = write_openclaw_config(dir / "openclaw.json", nlohmann::json::object());
  ::umask(umask_before);
  ASSERT_TRUE(written) << written.error();
  // Neither level existed before the call, so the parent has to be private as well as the folder
  // itself.
  for (const auto& made : {dir, dir.parent_path()}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
}

// Another program's write of the file, the way the gateway's command line makes one: a new file
// renamed over the old one.
void written_elsewhere(const std::filesystem::path& config, const std::string& text) {
  // Text and path reach the shell as $1 and $2, with "sh" as $0, so quotes in the JSON are never
  // read as shell syntax. The new file lies beside the old one, which makes the mv a plain rename.
  auto run = platform::run_program(
      {.argv = {"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2.new\" && mv \"$2.new\" \"$2\"", "sh", text, config.string()}});
  // ASSERT works here because the function returns void, but it leaves only this helper and not
  // the test that called it.
  ASSERT_TRUE(run && run->status == 0);
}

TEST(RewriteOpenclawConfig, AnEditIsMadeAgainOnTopOfAChangeMadeMeanwhile) {
  GatewayEnv env;
  env.write_config(R"({"a": 1})");
  int calls = 0;
  // The first call sees {"a": 1}, and its result is dropped because the file has changed by then.
  // The second call gets the file with "plugins" and adds "ours" to that. The callback can
  // therefore run more than once and must build its result from the file it is given.
  auto r = rewrite_openclaw_config(env.config(), [&](const OpenclawConfigFile& file) -> Result<std::optional<nlohmann::json>> {
    // The first time, another program writes the file between our read and our write.
    if (++calls == 1) written_elsewhere(env.config(), R"({"a": 1, "plugins": {"x": true}})");
    // The edit works on a copy, as the file comes in as const. The optional is dereferenced
    // unchecked because this test always has a file in place.
    nlohmann::json doc = *file.doc;
    doc["ours"] = true;
    return doc;
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(env.config_json(), nlohmann::json::parse(R"({"a": 1, "plugins": {"x": true}, "ours": true})"));
  struct stat st {};
  ASSERT_EQ(::stat(env.config().c_str(), &st), 0);
  // The other program's file replaced ours with a mode of its own, so 0600 shows that the rewrite
  // sets the mode itself.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(RewriteOpenclawConfig, AFileThatKeepsChangingIsLeftToTheOtherProgram) {
  GatewayEnv env;
  env.write_config("{}");
  int calls = 0;
  auto r = rewrite_openclaw_config(env.config(), [&](const OpenclawConfigFile&) -> Result<std::optional<nlohmann::json>> {
    ++calls;
    // The number makes each write differ from the one before, so every attempt finds the file
    // changed.
    written_elsewhere(env.config(), "{\"theirs\": " + std::to_string(calls) + "}");
    return nlohmann::json{{"ours", true}};
  });
  EXPECT_EQ(r, fail(config_kept_changing_error()));
  EXPECT_EQ(calls, kConfigRewriteAttempts);
  // The last value the other program wrote is still there, and "ours" never reached the file.
  EXPECT_EQ(env.config_json(), (nlohmann::json{{"theirs", kConfigRewriteAttempts}}));
  // The default-constructed iterator marks the end of the listing, and the one entry counted is
  // openclaw.json.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.state()), {}), 1);  // no temporary file left
}

// Sorting applies to objects only, also to those inside arrays, while array elements keep their
// order. The text ends at the closing brace without a line break.
TEST(SerializeOpenclawConfig, SortsKeysAtEveryDepthWithTwoSpaces) {
  auto doc = nlohmann::json::parse(R"({"b":{"z":1,"a":[{"y":true,"x":null}]},"a":"s"})");
  auto text = serialize_openclaw_config(doc);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "{\n"
            "  \"a\": \"s\",\n"
            "  \"b\": {\n"
            "    \"a\": [\n"
            "      {\n"
            "        \"x\": null,\n"
            "        \"y\": true\n"
            "      }\n"
            "    ],\n"
            "    \"z\": 1\n"
            "  }\n"
            "}");
}

}  // namespace
}  // namespace vel::gateway
