/*
 * Joins the command lists of all families into one table and holds the fixed listing that gives a
 * command its place, its synchronous flag and its argument keys. Table and listing are tied
 * together by name alone: the sort, Command::synchronous() and find_listed() all look the name up
 * through rank(). The table is built on the first call of command_table() and never changes
 * afterwards. A new command therefore needs both an entry in a family and a line in the listing:
 * with only the line it cannot be found to run, and with only the entry it sorts last and counts
 * as asynchronous.
 */
#include "vel/commands/registry.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "families.hpp"

namespace vel::commands {
namespace {

// Names for the flag column of the listing. run_place() in runner.cpp sends kAsync commands to the
// runtime, and kSync ones to the caller's thread or to the lane.
constexpr bool kSync = true;
constexpr bool kAsync = false;

// Every command of the program, in comparison order. A family's command takes its place here
// by name, so the order of the families in build_table() does not matter.
constexpr std::array<ListedCommand, 86> kListing{{
    {"core_version", kSync, ""},
    {"gateway_url", kAsync, ""},
    {"set_gateway_url", kAsync, "url"},
    {"agent_memory", kAsync, ""},
    {"set_agent_memory", kAsync, "enabled"},
    {"probe_gateway_url", kAsync, ""},
    {"gateway_request", kAsync, "method params"},
    {"switch_session_model", kAsync, "sessionKey modelRef"},
    {"open_terminal", kSync, "path"},
    {"open_path", kSync, "path"},
    {"open_url", kSync, "url"},
    {"repair_gateway", kSync, ""},
    {"restart_app", kSync, ""},
    {"gateway_autostart_enabled", kSync, ""},
    {"set_gateway_autostart", kSync, "enabled"},
    {"account_profile", kAsync, ""},
    {"account_keys_billing", kAsync, ""},
    {"build_velmora_provider", kSync, "apiKey modelIds"},
    {"device_id", kSync, ""},
    {"pairing_device_id", kSync, ""},
    {"platform_tag", kSync, ""},
    {"start_device_flow", kAsync, ""},
    {"poll_device_flow", kAsync, "deviceCode"},
    {"complete_device_flow", kAsync, "session"},
    {"refresh_access_token", kAsync, "refreshToken"},
    {"refresh_session_if_needed", kAsync, ""},
    {"provision_local_gateway", kAsync, ""},
    {"uninstall_local_gateway", kAsync, ""},
    {"gateway_start", kAsync, ""},
    {"gateway_stop", kAsync, ""},
    {"gateway_restart", kAsync, ""},
    {"refresh_account_models", kAsync, ""},
    {"gateway_runtime_status", kAsync, ""},
    {"gateway_logs", kAsync, ""},
    {"gateway_runtime_upgrade_status", kAsync, ""},
    {"upgrade_gateway_runtime", kAsync, ""},
    {"safe_repair_gateway", kAsync, ""},
    {"list_gateway_plugins", kAsync, "fresh?"},
    {"pairing_list", kAsync, "channel accountId? fresh?"},
    {"pairing_approve", kAsync, "channel code accountId?"},
    {"channel_plugin", kAsync, "channel"},
    {"set_gateway_plugin_enabled", kAsync, "id enabled"},
    {"install_gateway_plugin", kAsync, "spec"},
    {"is_authenticated", kSync, ""},
    {"logout", kSync, ""},
    {"current_auth_token", kSync, ""},
    {"list_conversations", kAsync, ""},
    {"list_conversations_page", kAsync, "limit after?"},
    {"get_conversation", kAsync, "id"},
    {"create_conversation", kAsync, "title? agentId?"},
    {"rename_conversation", kAsync, "id title"},
    {"pin_conversation", kAsync, "id pinned"},
    {"archive_conversation", kAsync, "id archived"},
    {"backfill_conversation_identity", kAsync, "conversationId"},
    {"delete_conversation", kAsync, "id"},
    {"messages_for", kAsync, "conversationId"},
    {"messages_for_page", kAsync, "conversationId before limit"},
    {"append_message", kAsync, "conversationId role content"},
    {"delete_message", kAsync, "conversationId messageId"},
    {"pending_sync_count", kAsync, ""},
    {"resolve_dingtalk_cron_target", kAsync, "input"},
    {"cron_output_compatible", kAsync, ""},
    {"create_managed_cron", kAsync, "input"},
    {"update_managed_cron_output", kAsync, "input"},
    {"list_managed_cron_outputs", kAsync, ""},
    {"latest_cron_output_result", kAsync, "jobId"},
    {"sync_cron_outputs", kAsync, ""},
    {"remove_managed_cron", kAsync, "jobId"},
    {"propose_conversational_cron", kAsync, "input"},
    {"confirm_conversational_cron", kAsync, "input"},
    {"cancel_conversational_cron", kAsync, "sourceConversationId"},
    {"connect_gateway", kAsync, ""},
    {"disconnect_gateway", kAsync, ""},
    {"gateway_status", kAsync, ""},
    {"send_chat", kAsync, "conversationId message attachments? agentId? thinking? effort? gatewayMessage?"},
    {"cancel_chat", kAsync, "runId"},
    {"pick_chat_files", kAsync, ""},
    {"inspect_chat_paths", kSync, "paths"},
    {"read_chat_file_base64", kSync, "path"},
    {"pair_gateway", kAsync, "bootstrapToken"},
    {"unpair_gateway", kAsync, ""},
    {"is_gateway_paired", kSync, ""},
    {"discover_lan_gateways", kAsync, "timeoutMs?"},
    {"wsl_state", kAsync, ""},
    {"wsl_state_autofix", kAsync, ""},
    {"activity_island_update", kSync, "update"},
}};

// Where a name stands in the listing; names not listed go after all listed ones (the
// registry test refuses them, so this only keeps a mistake visible instead of lost).
std::size_t rank(std::string_view name) {
  // A plain walk over the listing; if a name stood there twice, the first line would count.
  for (std::size_t i = 0; i < kListing.size(); ++i) {
    if (kListing[i].name == name) return i;
  }
  // One past the last index, which find_listed() reads as "not listed".
  return kListing.size();
}

// Copies the entries of every family into one vector and sorts them by their place in the listing.
std::vector<Command> build_table() {
  std::vector<Command> table;
  // The braced list of spans lives until the loop ends, and the spans themselves point into arrays
  // owned by the family files. A family left out here has none of its commands in the table.
  for (std::span<const Command> family : {
           connection_commands(),
           identity_commands(),
           conversation_commands(),
           chat_commands(),
           general_commands(),
           shell_commands(),
           auth_commands(),
           provider_commands(),
           system_commands(),
           gateway_commands(),
           pairing_commands(),
           attachment_commands(),
           discovery_commands(),
           install_commands(),
           cron_commands(),
           plugin_commands(),
           channel_pairing_commands(),
           wsl_commands(),
           conversational_cron_commands(),
           conversational_cron_confirm_commands(),
       }) {
    table.insert(table.end(), family.begin(), family.end());
  }
  // For example core_version has rank 0 and gateway_url rank 1, while each unlisted name has rank
  // 86. The sort is stable, so entries of equal rank stay in the order in which their families
  // were read.
  std::stable_sort(table.begin(), table.end(),
                   [](const Command& a, const Command& b) { return rank(a.name) < rank(b.name); });
  return table;
}

}  // namespace

std::span<const ListedCommand> command_listing() { return kListing; }

// Gives null for a name that is not listed. Otherwise the pointer leads into the constexpr listing
// and stays valid for the whole run.
const ListedCommand* find_listed(std::string_view name) {
  const std::size_t i = rank(name);
  return i < kListing.size() ? &kListing[i] : nullptr;
}

// Splits the key text of a listing line at its blanks and keeps the order, which matters:
// bytes_refusal() in run.cpp names the first key. "channel accountId? fresh?" gives channel as
// required, then accountId and fresh as optional, without their question marks. An empty text
// gives no keys.
std::vector<ArgKey> arg_keys(const ListedCommand& c) {
  std::vector<ArgKey> out;
  std::string_view rest = c.keys;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    std::string_view word = rest.substr(0, blank);
    // The last word has no blank after it, and npos + 1 would wrap to 0, leaving rest unchanged
    // and the loop without an end; so rest is emptied instead.
    rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
    // A leading blank or two blanks in a row give an empty word, which is no key.
    if (word.empty()) continue;
    const bool optional = word.ends_with('?');
    if (optional) word.remove_suffix(1);
    out.push_back(ArgKey{word, optional});
  }
  return out;
}

std::span<const Command> command_table() {
  // A static local is initialised once, even when several threads make the first call together. As
  // the vector is never changed, pointers to its entries stay valid, and CommandRunner::run()
  // relies on that when it keeps one for later.
  static const std::vector<Command> table = build_table();
  return table;
}

// The flag is not kept in the command itself but looked up by name on each call; an unlisted
// command counts as asynchronous.
bool Command::synchronous() const {
  const ListedCommand* listed = find_listed(name);
  return listed && listed->synchronous;
}

// Names must match exactly, and an unknown one gives null, which callers have to check.
const Command* find_command(std::string_view name) {
  for (const Command& c : command_table()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace vel::commands
