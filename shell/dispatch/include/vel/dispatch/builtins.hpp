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

struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
};

class Builtins {
 public:
  Builtins(AppIdentity identity, BuiltinPort& port) : identity_(std::move(identity)), port_(port) {}

  // Answers one allowed built-in; `args_json` is the call's argument object as JSON text.
  Answer call(std::string_view group, std::string_view command, std::string_view args_json);

 private:
  AppIdentity identity_;
  BuiltinPort& port_;
  std::atomic<std::uint32_t> next_listener_{1};
};

// "Command plugin:<group>|<command> is not available in this build"
std::string unavailable_text(std::string_view group, std::string_view command);

}  // namespace vel::dispatch
