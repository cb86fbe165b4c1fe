#include "vel/commands/registry.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vel::commands {
namespace {

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const Command& c : command_table()) out.emplace_back(c.name);
  return out;
}

TEST(CommandTable, ListsTheCommandsInTheirFixedOrder) {
  EXPECT_EQ(names(), (std::vector<std::string>{"connect_gateway", "disconnect_gateway", "gateway_status", "device_id",
                                               "pairing_device_id", "list_conversations", "get_conversation",
                                               "create_conversation", "rename_conversation", "pin_conversation",
                                               "archive_conversation", "delete_conversation", "messages_for",
                                               "messages_for_page", "append_message", "delete_message",
                                               "pending_sync_count", "send_chat", "cancel_chat",
                                               "backfill_conversation_identity"}));
  std::set<std::string> unique;
  for (const Command& c : command_table()) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_TRUE(unique.insert(std::string(c.name)).second) << "listed twice";
    EXPECT_NE(c.run, nullptr);
  }
}

TEST(CommandTable, TheConnectionCommandsRunAsTasks) {
  for (const char* name : {"connect_gateway", "disconnect_gateway", "gateway_status"}) {
    SCOPED_TRACE(name);
    const Command* c = find_command(name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, name);
    EXPECT_FALSE(c->synchronous);
  }
}

TEST(CommandTable, TheIdentityCommandsAreSynchronous) {
  for (const char* name : {"device_id", "pairing_device_id"}) {
    const Command* c = find_command(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_TRUE(c->synchronous) << name;
  }
}

TEST(CommandTable, LookupIsByTheExactName) {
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
