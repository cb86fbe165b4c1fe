#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "vel/client/error.hpp"

// The packaged gateway-repair script, run for the user in a terminal window. It is looked for
// beside the executable, in the first of these folders that holds it.
namespace vel::platform {

inline constexpr std::string_view kRepairScriptName = "openclaw-gateway-repair.sh";
inline constexpr std::array<std::string_view, 3> kRepairScriptFolders{
    "resources/gateway-repair",
    "gateway-repair",
    "resources/resources/gateway-repair",
};

// The first <exe_dir>/<folder>/openclaw-gateway-repair.sh that is a regular file.
std::optional<std::filesystem::path> find_repair_script(const std::filesystem::path& exe_dir);

// Finds the script beside `exe_dir` (by default the running executable's folder) and starts
// it in a terminal window; does not wait. The terminal gets the user's environment and the
// script ours (own_environment.hpp), as the gateway it starts would get it from us. Errors
// (Internal): "gateway-repair utility was not bundled with this build" when there is no folder
// or no script; "launch gateway repair: <system error>" when no terminal can be started.
VoidResult launch_gateway_repair(std::optional<std::filesystem::path> exe_dir = std::nullopt);

}  // namespace vel::platform
