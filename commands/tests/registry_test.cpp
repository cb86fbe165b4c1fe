/*
 * Checks the command listing and the command table against each other. The listing gives the names
 * with their argument keys and whether they run synchronously; the table holds the entries that
 * have a function to run. The listing is tested first for its names, order and keys, then the
 * table is walked and each entry is looked up in the listing by name. Both lookups must match the
 * exact name. Adding, moving or changing the kind of a command therefore means updating the
 * expected count, the synchronous names or the key lists here.
 */
#include "vel/commands/registry.hpp"

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vel::commands {
// Lets gtest print keys in a failed comparison, for example "title?" for an optional title and
// "path" for a required one. It stands outside the unnamed namespace, beside ArgKey, so that
// argument-dependent lookup finds it from inside gtest.
std::ostream& operator<<(std::ostream& os, const ArgKey& k) { return os << k.name << (k.optional ? "?" : ""); }

namespace {

TEST(CommandListing, HoldsEveryNameOnceWithHowItRuns) {
  const auto listing = command_listing();
  // An ASSERT, so that front() and back() are not called on an empty listing.
  ASSERT_EQ(listing.size(), 86u);
  EXPECT_EQ(listing.front().name, "core_version");
  EXPECT_EQ(listing.back().name, "activity_island_update");
  std::set<std::string> unique;
  std::vector<std::string> sync;
  for (const ListedCommand& c : listing) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_TRUE(unique.insert(std::string(c.name)).second) << "listed twice";
    EXPECT_FALSE(c.name.empty());
    for (char ch : c.name) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_') << ch;
    if (c.synchronous) sync.emplace_back(c.name);
    // Compares addresses, not names: the lookup must return the listing's own element.
    // FollowsTheListingOrder depends on this when it turns the pointer into an index.
    EXPECT_EQ(find_listed(c.name), &c);
  }
  // The names were collected in listing order, so this compares the order as well as the set. A
  // new synchronous command has to be inserted at its listed place.
  EXPECT_EQ(sync, (std::vector<std::string>{"core_version", "open_terminal", "open_path", "open_url",
                                            "repair_gateway", "restart_app", "gateway_autostart_enabled",
                                            "set_gateway_autostart", "build_velmora_provider", "device_id",
                                            "pairing_device_id", "platform_tag", "is_authenticated", "logout",
                                            "current_auth_token", "inspect_chat_paths", "read_chat_file_base64",
                                            "is_gateway_paired", "activity_island_update"}));
  EXPECT_EQ(find_listed("Core_version"), nullptr);
  EXPECT_EQ(find_listed("core_version "), nullptr);
}

TEST(CommandListing, SplitsTheKeysInReadingOrder) {
  const struct {
    const char* name;
    std::vector<ArgKey> keys;
  } cases[] = {
      {"core_version", {}},
      {"open_path", {{"path", false}}},
      {"messages_for_page", {{"conversationId", false}, {"before", false}, {"limit", false}}},
      {"create_conversation", {{"title", true}, {"agentId", true}}},
      {"pairing_approve", {{"channel", false}, {"code", false}, {"accountId", true}}},
      {"send_chat",
       {{"conversationId", false}, {"message", false}, {"attachments", true}, {"agentId", true},
        {"thinking", true}, {"effort", true}, {"gatewayMessage", true}}},
      {"discover_lan_gateways", {{"timeoutMs", true}}},
  };
  // The comparison covers the order of the keys and the optional flag of each, so swapping two
  // keys or making one optional fails its case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ListedCommand* listed = find_listed(c.name);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(arg_keys(*listed), c.keys);
  }
}

// The table holds only commands that have a function, each in its listed place and running
// the way the listing says.
TEST(CommandTable, FollowsTheListingOrder) {
  std::size_t last = 0;
  // Index 0 is a real position, so `last` cannot itself mean "nothing seen yet". Without this flag
  // an entry for core_version, listed first, would fail the test 0 > 0.
  bool first = true;
  std::set<std::string> unique;
  for (const Command& c : command_table()) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_TRUE(unique.insert(std::string(c.name)).second) << "registered twice";
    EXPECT_NE(c.run, nullptr);
    const ListedCommand* listed = find_listed(c.name);
    ASSERT_NE(listed, nullptr) << "registered but not in the listing";
    // Subtracting the start of the listing gives the entry's position in it. Gaps are allowed,
    // since a listed command may be absent from the table, but the positions must rise strictly.
    const auto index = static_cast<std::size_t>(listed - command_listing().data());
    if (!first) {
      EXPECT_GT(index, last) << "out of listing order";
    }
    first = false;
    last = index;
    EXPECT_EQ(c.synchronous(), listed->synchronous);
    // Only a synchronous command can block the thread it runs on.
    if (c.may_block) {
      EXPECT_TRUE(listed->synchronous) << "may_block on an asynchronous command";
    }
  }
  // The families we have today are all in.
  for (const char* name : {"connect_gateway", "disconnect_gateway", "gateway_status", "device_id", "pairing_device_id",
                           "list_conversations", "list_conversations_page", "get_conversation",
                           "create_conversation", "rename_conversation",
                           "pin_conversation", "archive_conversation", "delete_conversation", "messages_for",
                           "messages_for_page", "append_message", "delete_message", "pending_sync_count",
                           "send_chat", "cancel_chat", "backfill_conversation_identity", "core_version", "activity_island_update"}) {
    EXPECT_TRUE(unique.contains(name)) << name;
  }
}

TEST(CommandTable, TheConnectionCommandsRunAsTasks) {
  for (const char* name : {"connect_gateway", "disconnect_gateway", "gateway_status"}) {
    SCOPED_TRACE(name);
    const Command* c = find_command(name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, name);
    EXPECT_FALSE(c->synchronous());
  }
}

TEST(CommandTable, TheIdentityCommandsAreSynchronous) {
  for (const char* name : {"device_id", "pairing_device_id"}) {
    const Command* c = find_command(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_TRUE(c->synchronous()) << name;
  }
}

TEST(CommandTable, LookupIsByTheExactName) {
  // Near misses in case, blanks, length and punctuation, and the empty name. The lookup must not
  // trim, fold case or match a prefix.
  for (const char* name : {"Gateway_status", "GATEWAY_STATUS", "gateway_status ", " gateway_status", "gateway_statu",
                           "gateway_status_", "gateway-status", ""}) {
    SCOPED_TRACE(std::string("'") + name + "'");
    EXPECT_EQ(find_command(name), nullptr);
  }
  // A name with an embedded NUL is not the name before it.
  EXPECT_EQ(find_command(std::string_view("gateway_status\0x", 16)), nullptr);
}

}  // namespace
}  // namespace vel::commands
