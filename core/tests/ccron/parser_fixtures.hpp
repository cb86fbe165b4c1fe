// Replies and listings of a configured gateway, as the parser turn and the reading of its
// reply see them.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vel::ccron::fixtures {

using Json = nlohmann::json;

inline Json agents_main() { return Json::parse(R"({"defaultId":"main","agents":[{"id":"main"},{"id":"writer"}]})"); }

inline Json live_jobs() {
  return Json::parse(R"({"jobs":[
    {"id":"j1","name":"Daily report","enabled":true,"agentId":"writer","schedule":{"kind":"every","everyMs":120000}},
    {"id":"j2","name":"Backup","enabled":false,"schedule":{"kind":"webhook"}},
    {"id":"j3","name":"No state","schedule":{"kind":"cron","expr":"0 9 * * *"}},
    {"id":"j4","name":"Weekly","enabled":true,"schedule":{"kind":"cron","expr":"0 9 * * 1"}}]})");
}

// A channels.status reply as a configured gateway gives it, with the kinds of values that must
// never reach the parser.
inline Json channels_status() {
  return Json::parse(R"({"channelOrder":["telegram","feishu"],
    "channelLabels":{"telegram":"Telegram","feishu":"Feishu"},
    "channelAccounts":{
      "telegram":[{"accountId":"default","configured":true,"enabled":true,"running":true,
                   "webhookUrl":"https://hooks.example.com/t?token=SECRET1","tokenSource":"config","botToken":"SECRET2"}],
      "feishu":[{"accountId":"ops","configured":true,"enabled":true,"linked":true,"running":false,"connected":true,
                 "baseUrl":"https://open.example.com/SECRET3","allowFrom":["SECRET4"],"cliPath":"/home/u/SECRET5",
                 "dbPath":"/home/u/SECRET6.db","appSecret":"SECRET7"}],
      "slack":[{"accountId":"w","enabled":"yes","signingSecret":"SECRET8"}]},
    "channels":{"telegram":{"configured":true,"webhookUrl":"https://hooks.example.com/t?token=SECRET9"}}})");
}

// The parser's reply proposing the daily water reminder; `action` and `job_id` say what it does to
// which job.
inline Json proposal_envelope(std::string action = "create", std::optional<std::string> job_id = std::nullopt) {
  Json spec = Json::parse(R"({"formatVersion":1,"name":"喝水提醒","description":null,"enabled":true,
      "schedule":{"kind":"cron","expr":"0 8 * * *","tz":"Asia/Shanghai"},"scheduleSummary":"每天 08:00",
      "agentId":"main","message":"提醒我喝水","conversationTitle":"定时任务｜喝水提醒","output":{"mode":"main"}})");
  spec["jobId"] = job_id ? Json(*job_id) : Json(nullptr);
  return {{"kind", "proposal"}, {"action", action}, {"spec", spec}};
}

}  // namespace vel::ccron::fixtures
