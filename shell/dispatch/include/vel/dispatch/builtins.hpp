#pragma once

// The shell's own commands ("plugin:<group>|<command>") that the permission table lets the
// page call, answered here. What needs the window or the desktop goes through BuiltinPort, so
// the answers are the same with the real window and with a test's recording port. An allowed
// built-in that has no meaning in this build answers an error that says so.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vel/dispatch/answer.hpp"
#include "vel/updater/updater.hpp"

namespace vel::dispatch {

enum class Attention { critical, informational };

// The window and desktop facilities the built-ins use. Called on the main thread.
class BuiltinPort {
 public:
  virtual ~BuiltinPort() = default;
  virtual bool window_is_focused() = 0;
  virtual bool window_is_visible() = 0;
  virtual std::string window_title() = 0;
  // Asks for the user's attention, or withdraws the request (none).
  virtual void request_attention(std::optional<Attention> kind) = 0;
  // Hands an address the opener accepted to the system's default handler.
  virtual std::expected<void, std::string> open_address(const std::string& address) = 0;
  // Delivers an event the page emitted to the page's listeners.
  virtual void emit_to_page(const std::string& name, const std::string& payload_json) = 0;
};

// The program's updater (updater::Updater): the release server, the download and the
// executable's replacement. It keeps the offer its last check found for install_found.
// Blocking: called on the blocking pool, one call at a time (CallRouter).
class UpdaterPort {
 public:
  virtual ~UpdaterPort() = default;
  virtual updater::UpdateResult<std::optional<updater::Update>> check() = 0;
  virtual updater::UpdateResult<void> install_found() = 0;
};

struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
};

class Builtins {
 public:
  // Without an updater the updater's commands are not available in this build.
  Builtins(AppIdentity identity, BuiltinPort& port, UpdaterPort* updater = nullptr)
      : identity_(std::move(identity)), port_(port), updater_(updater) {}

  // Answers one allowed built-in; `args_json` is the call's argument object as JSON text.
  //   updater|check                 null, or the update found (updater::offer_json), which the
  //                                 updater keeps for the next call:
  //   updater|download_and_install  null once the kept update is in place.
  Answer call(std::string_view group, std::string_view command, std::string_view args_json);

  // Whether the group's commands may block (the updater's network and file work): the router
  // runs them on the blocking pool instead of the calling thread.
  static bool may_block(std::string_view group) { return group == "updater"; }

 private:
  Answer updater(std::string_view command);

  AppIdentity identity_;
  BuiltinPort& port_;
  UpdaterPort* updater_;
  std::atomic<std::uint32_t> next_listener_{1};
};

// "Command plugin:<group>|<command> is not available in this build"
std::string unavailable_text(std::string_view group, std::string_view command);

}  // namespace vel::dispatch
