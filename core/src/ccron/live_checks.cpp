/*
 * Checks a job's agent and output route against replies already fetched from the gateway, and
 * reports the first mismatch as an error. Both checks only read what they are given and send no
 * requests. The external one narrows from channel to account to the state of that account, each
 * step relying on the one before it.
 */
#include "vel/ccron/live_checks.hpp"

#include <fmt/format.h>

#include <array>

#include "vel/ccron/fields.hpp"
#include "vel/client/json.hpp"

namespace vel::ccron {
namespace {

using Json = nlohmann::json;

// Either source is enough: a listed name in channelOrder, or an entry under the channel's name in
// channelAccounts, whatever accounts that entry holds.
bool channel_configured(const Json& reply, std::string_view channel) {
  if (const Json* order = json::array_member(reply, "channelOrder"))
    for (const Json& name : *order)
      if (name.is_string() && name.get_ref<const std::string&>() == channel) return true;
  const Json* accounts = json::object_member(reply, "channelAccounts");
  return accounts && json::member(*accounts, channel);
}

// The result points into `reply`, so it is valid only as long as the reply is. A missing list and
// an unknown id both give null.
const Json* channel_account(const Json& reply, std::string_view channel, std::string_view account_id) {
  const Json* accounts = json::object_member(reply, "channelAccounts");
  const Json* list = accounts ? json::array_member(*accounts, channel) : nullptr;
  if (!list) return nullptr;
  for (const Json& account : *list)
    if (account.is_object() && json::string_member(account, "accountId") == account_id) return &account;
  return nullptr;
}

}  // namespace

VoidResult check_execution_agent(const Json& agents_reply, std::string_view agent_id) {
  if (const Json* agents = json::array_member(agents_reply, "agents"))
    for (const Json& agent : *agents)
      if (json::string_member(agent, "id") == agent_id) return {};
  return fail(CoreError::internal(fmt::format("execution agent '{}' is not configured", agent_id)));
}

// Modes other than External pass without a look at the reply.
VoidResult check_external_channel(const Json& channels_reply, const CronOutputConfig& output) {
  if (output.mode != CronOutputMode::External) return {};
  if (!output.channel) return fail(invalid_input("external output requires a channel"));
  const std::string& channel = *output.channel;
  if (!channel_configured(channels_reply, channel))
    return fail(CoreError::internal(fmt::format("外部渠道“{}”尚未配置。", channel)));
  if (!output.account_id) return fail(CoreError::internal(fmt::format("请明确指定“{}”的渠道账号 ID。", channel)));
  const Json* account = channel_account(channels_reply, channel, *output.account_id);
  if (!account)
    return fail(CoreError::internal(fmt::format("渠道“{}”中没有已配置的账号“{}”。", channel, *output.account_id)));
  // One false flag is enough to refuse, and the message is the same for all five.
  for (std::string_view flag : std::array<std::string_view, 5>{"configured", "enabled", "linked", "running", "connected"})
    if (json::bool_member(*account, flag) == false)
      return fail(CoreError::internal(fmt::format(
          "渠道账号“{}”当前未配置完成、未启用或不在线，请先在渠道页面恢复连接。", *output.account_id)));
  return {};
}

}  // namespace vel::ccron
