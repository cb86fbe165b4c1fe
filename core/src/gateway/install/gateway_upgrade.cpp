/*
 * Judges whether a gateway upgrade may go ahead and words the result. One path reads a config
 * check's printed output into a verdict, which upgrade_abort_text turns into the message shown
 * when the upgrade stops. The other compares an installed version text with the baseline version
 * and gives a status that to_json serialises. No state is kept between calls; the output and the
 * version text come from the caller.
 */
#include "vel/gateway/install/gateway_upgrade.hpp"

#include <fmt/format.h>

#include "vel/client/json.hpp"
#include "vel/client/text.hpp"
#include "vel/gateway/install/node_version.hpp"

namespace vel::gateway {

namespace {

using Json = nlohmann::json;

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const Json* v = json::member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::string version_text(const VersionTriple& v) { return fmt::format("{}.{}.{}", v.major, v.minor, v.patch); }

}  // namespace

std::optional<ConfigValidation> read_config_validation(std::string_view output) {
  const std::string text = utf8_lossy(output);
  // Text printed before the JSON is dropped by starting at the first brace. Text after the object
  // makes the parse fail, which ends in nullopt.
  const auto brace = text.find('{');
  if (brace == std::string::npos) return std::nullopt;
  Json parsed = Json::parse(text.substr(brace), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  const Json* valid = json::member(parsed, "valid");
  // Nullopt means that no verdict could be read, which callers must keep apart from a verdict
  // whose valid is false.
  if (valid == nullptr || !valid->is_boolean()) return std::nullopt;
  ConfigValidation verdict;
  verdict.valid = valid->get<bool>();
  verdict.path = text_member(parsed, "path");
  if (const Json* issues = json::member(parsed, "issues"); issues != nullptr && issues->is_array()) {
    for (const Json& issue : *issues) {
      if (!issue.is_object()) continue;
      // An issue without a path or message is still kept; upgrade_abort_text fills in a
      // placeholder for the missing part.
      verdict.issues.push_back(ConfigIssue{text_member(issue, "path"), text_member(issue, "message")});
    }
  }
  return verdict;
}

std::string upgrade_abort_text(const ConfigValidation& verdict) {
  std::string text = "openclaw 配置无效，已中止升级（换掉核心只会让网关起不来）。";
  if (verdict.path && !verdict.path->empty()) text += "\n配置文件：" + *verdict.path;
  if (verdict.issues.empty()) {
    text += "\n校验器未给出具体条目；请运行 `openclaw config validate` 查看。";
    return text;
  }
  text += "\n\n校验器报告：";
  for (const ConfigIssue& issue : verdict.issues)
    text += "\n  \u00b7 " + issue.path.value_or("(未指明位置)") + "：" + issue.message.value_or("(无说明)");
  text += "\n\n修好配置后再升级。";
  return text;
}

GatewayUpgradeStatus gateway_upgrade_status_of(bool managed, const std::optional<std::string>& version) {
  if (!managed) return {};
  GatewayUpgradeStatus status{.managed = true};
  const auto triple = version ? parse_version_triple(*version) : std::nullopt;
  if (!triple) return status;
  // Rebuilt from the numbers, so extra text is lost and a missing patch becomes 0: "v22.3" is
  // reported as "22.3.0".
  status.current = version_text(*triple);
  // The baseline constant must parse as a version, because its optional is dereferenced unchecked.
  status.outdated = *triple < *parse_version_triple(kBaselineOpenclawVersion);
  return status;
}

nlohmann::ordered_json to_json(const GatewayUpgradeStatus& status) {
  nlohmann::ordered_json o;
  o["managed"] = status.managed;
  // An unknown version is written as an explicit null, so the key is present either way.
  o["current"] = status.current ? nlohmann::ordered_json(*status.current) : nlohmann::ordered_json(nullptr);
  o["baseline"] = std::string(kBaselineOpenclawVersion);
  o["outdated"] = status.outdated;
  return o;
}

std::string downgrade_refusal_text(std::string_view current) {
  return fmt::format("the installed gateway {} is newer than {}, the version this program installs; it is kept",
                     current, kBaselineOpenclawVersion);
}

}  // namespace vel::gateway
