#pragma once
// What the fake model answers as the scheduled-job request parser, for the suites that set up
// jobs by chatting.

#include <nlohmann/json.hpp>

namespace vel::testing {

// The parser's answer for a daily 08:00 reminder to drink water ("喝水提醒" for agent "main").
inline nlohmann::json drink_water_proposal() {
  return {{"kind", "proposal"},
          {"action", "create"},
          {"spec",
           {{"formatVersion", 1},
            {"jobId", nullptr},
            {"name", "喝水提醒"},
            {"description", nullptr},
            {"enabled", true},
            {"schedule", {{"kind", "cron"}, {"expr", "0 8 * * *"}, {"tz", "Asia/Shanghai"}}},
            {"scheduleSummary", "每天 08:00"},
            {"agentId", "main"},
            {"message", "提醒我喝水"},
            {"model", nullptr},
            {"thinking", nullptr},
            {"timeoutSeconds", nullptr},
            {"conversationId", nullptr},
            {"conversationTitle", "定时任务｜喝水提醒"},
            {"output", {{"mode", "main"}, {"channel", nullptr}, {"accountId", nullptr}, {"target", nullptr}}},
            {"dingtalkTargetKind", nullptr},
            {"createdAtMs", nullptr},
            {"updatedAtMs", nullptr},
            {"confirmedAtMs", nullptr}}}};
}

}  // namespace vel::testing
