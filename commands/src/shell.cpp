// The commands that act on the window shell itself: the tray's activity island.

#include <array>

#include "families.hpp"
#include "vel/commands/args.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;
using JsonError = vel::json::JsonError;

// Accepts JSON strings only: a number, boolean or null is not turned into text but gives an error
// naming the type that was found.
std::expected<std::string, JsonError> text_value(const Json& v) {
  if (!v.is_string()) return std::unexpected(vel::json::invalid_type(v, "a string"));
  return v.get<std::string>();
}

// The update as an object with the five keys, or as an array of the five values in order.
std::expected<IslandTrayUpdate, JsonError> read_island_update(const Json& v) {
  // Position is the contract here: slot i of values belongs to kKeys[i] in both input forms, and
  // the reads below use fixed indexes, so 2 must stay the tooltip.
  static constexpr std::array<const char*, 5> kKeys{"running", "pending", "tooltip", "runningLabel", "pendingLabel"};
  std::array<const Json*, 5> values{};
  if (v.is_object()) {
    // The first absent key in kKeys order is the one reported. Keys outside the five are ignored,
    // whereas the array form refuses any surplus element.
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      auto it = v.find(kKeys[i]);
      if (it == v.end()) return std::unexpected(JsonError{std::string("missing field `") + kKeys[i] + "`"});
      // Points into v without copying, so the slots are good only while v lives, which covers this
      // whole call.
      values[i] = &*it;
    }
  } else if (v.is_array()) {
    // The exact length has to be settled first, because indexing a const JSON array past its end
    // is undefined behaviour.
    if (v.size() != kKeys.size())
      return std::unexpected(JsonError{"invalid length " + std::to_string(v.size()) + ", expected struct IslandTrayUpdate with 5 elements"});
    for (std::size_t i = 0; i < kKeys.size(); ++i) values[i] = &v[i];
  } else {
    return std::unexpected(vel::json::invalid_type(v, "struct IslandTrayUpdate"));
  }
  IslandTrayUpdate u;
  // Values are checked in key order and the first bad one ends the read, so u is filled only once
  // all five have passed.
  auto running = vel::json::as_u32(*values[0]);
  if (!running) return std::unexpected(running.error());
  auto pending = vel::json::as_u32(*values[1]);
  if (!pending) return std::unexpected(pending.error());
  auto tooltip = text_value(*values[2]);
  if (!tooltip) return std::unexpected(tooltip.error());
  auto running_label = text_value(*values[3]);
  if (!running_label) return std::unexpected(running_label.error());
  auto pending_label = text_value(*values[4]);
  if (!pending_label) return std::unexpected(pending_label.error());
  u.running = *running;
  u.pending = *pending;
  u.tooltip = std::move(*tooltip);
  u.running_label = std::move(*running_label);
  u.pending_label = std::move(*pending_label);
  return u;
}

boost::asio::awaitable<CommandResult> activity_island_update(CommandContext ctx, Json payload) {
  auto args = ctx.args(payload);
  // The update is read before the shell is looked at, so malformed arguments fail even when there
  // is no tray.
  auto update = args.record("update", read_island_update);
  if (!update) co_return std::unexpected(update.error());
  // Without a tray (set-up failed, or no window shell) the update has nothing to change.
  if (!ctx.shell) co_return nlohmann::ordered_json(nullptr);
  if (auto done = ctx.shell->update_island(*update); !done) co_return std::unexpected(CommandError::layer(done.error()));
  co_return nlohmann::ordered_json(nullptr);
}

constexpr std::array kShellCommands{
    Command{"activity_island_update", &activity_island_update},
};

}  // namespace

// The span views the table at namespace scope, so it stays valid for the life of the program.
std::span<const Command> shell_commands() { return kShellCommands; }

}  // namespace vel::commands
