// The validator's verdict as the upgrade reads it, the text an invalid configuration stops the
// upgrade with, and the upgrade status from the installed version.
#include "vel/gateway/install/gateway_upgrade.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vel::gateway {
namespace {

// Feeds fixed inputs to the functions around an upgrade and compares whole results, with no
// process started and no file read. The validator's output becomes a ConfigValidation, which is
// also what the abort text is built from; the status functions separately turn a version text into
// a comparison and then into JSON. Absent values are kept apart from negative ones throughout:
// unreadable output is no verdict rather than an invalid configuration, and an unreadable version
// is not called outdated.
TEST(ReadConfigValidation, ReadsTheObjectAfterLogLinesAndNothingElse) {
  struct Case {
    std::string name;
    std::string output;
    std::optional<ConfigValidation> verdict;
  };
  // The pretty case opens with "[plugins]", so a bracket in a log line must not be taken for the
  // start of the JSON. An "error" member adds no issue; the list stays empty.
  const Case cases[] = {
      {"valid, compact", R"({"valid":true,"path":"/h/.openclaw/openclaw.json"})",
       ConfigValidation{true, "/h/.openclaw/openclaw.json", {}}},
      {"log lines first, pretty",
       "[plugins] loaded 3\n{\n  \"valid\": false,\n  \"path\": \"/c.json\",\n  \"issues\": [\n"
       "    {\"path\": \"gateway.port\", \"message\": \"Expected number\"},\n    {\"message\": \"Unknown key\"}\n  ]\n}\n",
       ConfigValidation{false, "/c.json", {{"gateway.port", "Expected number"}, {std::nullopt, "Unknown key"}}}},
      {"null members and other types count as absent",
       R"({"valid":false,"path":null,"issues":[{"path":7,"message":null}],"extra":1})",
       ConfigValidation{false, std::nullopt, {{std::nullopt, std::nullopt}}}},
      {"the gateway's answer for a missing file", R"({"valid":false,"path":"/c.json","error":"file not found"})",
       ConfigValidation{false, "/c.json", {}}},
      {"text after the object", "{\"valid\":true}\nDone.", std::nullopt},
      {"no object", "error: unknown command", std::nullopt},
      {"valid is not a boolean", R"({"valid":"yes"})", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_config_validation(c.output), c.verdict);
  }
}

// An issue that lacks its path or message keeps its line, with a placeholder in the gap.
TEST(UpgradeAbortText, NamesTheFileAndEachIssueOrPointsAtTheValidator) {
  const std::string head = "openclaw 配置无效，已中止升级（换掉核心只会让网关起不来）。";
  EXPECT_EQ(upgrade_abort_text(ConfigValidation{false, "P", {{"Q", "M"}, {std::nullopt, "N"}}}),
            head + "\n配置文件：P\n\n校验器报告：\n  · Q：M\n  · (未指明位置)：N\n\n修好配置后再升级。");
  EXPECT_EQ(upgrade_abort_text(ConfigValidation{false, std::nullopt, {{"Q", std::nullopt}}}),
            head + "\n\n校验器报告：\n  · Q：(无说明)\n\n修好配置后再升级。");
  // An empty path is treated like a missing one and gets no file line; with no issues, the text
  // names the command to run instead.
  EXPECT_EQ(upgrade_abort_text(ConfigValidation{false, "", {}}),
            head + "\n校验器未给出具体条目；请运行 `openclaw config validate` 查看。");
}

TEST(GatewayUpgradeStatus, ComparesTheInstalledVersionWithTheBaseline) {
  struct Case {
    bool managed;
    std::optional<std::string> version;
    GatewayUpgradeStatus status;
  };
  // The baseline is 2026.7.1. "2026.7" is filled up to 2026.7.0 and so falls below it, while the
  // baseline itself is not outdated. Without a managed runtime the version is dropped, even
  // 2026.6.30, which would otherwise count as outdated.
  const Case cases[] = {
      {true, "OpenClaw 2026.6.30 (abc1234)", {true, "2026.6.30", true}},
      {true, "2026.7", {true, "2026.7.0", true}},
      {true, "OpenClaw 2026.7.1 (2d2ddc4)", {true, "2026.7.1", false}},
      {true, "OpenClaw 2026.9.6", {true, "2026.9.6", false}},
      {true, "no version here", {true, std::nullopt, false}},
      {true, std::nullopt, {true, std::nullopt, false}},
      {false, "2026.6.30", {false, std::nullopt, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version.value_or("(none)"));
    EXPECT_EQ(gateway_upgrade_status_of(c.managed, c.version), c.status);
  }
  // The dumped text is compared, so the order of the members is part of the expectation.
  EXPECT_EQ(to_json(GatewayUpgradeStatus{true, "2026.6.30", true}).dump(),
            R"({"managed":true,"current":"2026.6.30","baseline":"2026.7.1","outdated":true})");
  // An unknown version is written as null, not left out, and the baseline is present even for a
  // default status.
  EXPECT_EQ(to_json(GatewayUpgradeStatus{}).dump(),
            R"({"managed":false,"current":null,"baseline":"2026.7.1","outdated":false})");
}

}  // namespace
}  // namespace vel::gateway
