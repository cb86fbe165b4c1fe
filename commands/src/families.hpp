#pragma once

// The command families, one file each. A new family is one line here and one line in the
// table of registry.cpp; a new command is one line in its family's list.

#include <span>

#include "vel/commands/registry.hpp"

namespace vel::commands {

std::span<const Command> connection_commands();  // connection.cpp
std::span<const Command> identity_commands();    // identity.cpp
std::span<const Command> conversation_commands();  // conversation.cpp
std::span<const Command> chat_commands();          // chat.cpp
std::span<const Command> general_commands();       // general.cpp
std::span<const Command> shell_commands();         // shell.cpp
std::span<const Command> auth_commands();          // auth.cpp
std::span<const Command> provider_commands();      // provider.cpp
std::span<const Command> system_commands();        // system.cpp
std::span<const Command> gateway_commands();       // gateway.cpp
std::span<const Command> pairing_commands();       // pairing.cpp
std::span<const Command> attachment_commands();    // attachments.cpp
std::span<const Command> discovery_commands();     // discovery.cpp
std::span<const Command> install_commands();       // install.cpp
std::span<const Command> cron_commands();          // cron.cpp
std::span<const Command> plugin_commands();        // plugins.cpp
std::span<const Command> channel_pairing_commands();  // channel_pairing.cpp
std::span<const Command> wsl_commands();           // wsl.cpp
std::span<const Command> conversational_cron_commands();  // ccron.cpp
std::span<const Command> conversational_cron_confirm_commands();  // ccron_confirm.cpp

}  // namespace vel::commands
