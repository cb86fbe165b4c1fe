#include "vel/commands/registry.hpp"

#include <initializer_list>
#include <vector>

#include "families.hpp"

namespace vel::commands {
namespace {

std::vector<Command> build_table() {
  std::vector<Command> table;
  for (std::span<const Command> family : {
           connection_commands(),
           identity_commands(),
           conversation_commands(),
           chat_commands(),
       }) {
    table.insert(table.end(), family.begin(), family.end());
  }
  return table;
}

}  // namespace

std::span<const Command> command_table() {
  static const std::vector<Command> table = build_table();
  return table;
}

const Command* find_command(std::string_view name) {
  for (const Command& c : command_table()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace vel::commands
