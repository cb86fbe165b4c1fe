#pragma once

// A proposed job checked against the gateway's live agents and channels.

#include <nlohmann/json.hpp>
#include <string_view>

#include "vel/ccron/records.hpp"
#include "vel/client/error.hpp"

namespace vel::ccron {

// The agents.list reply's "agents" holds one whose "id" is `agent_id`; otherwise
// "execution agent '<id>' is not configured".
VoidResult check_execution_agent(const nlohmann::json& agents_reply, std::string_view agent_id);

// Only an external route is checked: its channel configured (in "channelOrder" or a key of
// "channelAccounts"), its account listed under the channel, and none of the account's flags
// configured, enabled, linked, running, connected false.
VoidResult check_external_channel(const nlohmann::json& channels_reply, const CronOutputConfig& output);

}  // namespace vel::ccron
