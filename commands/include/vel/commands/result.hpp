#pragma once

// What a command answers: a JSON value, or an error whose display text the page receives as
// the rejection of its call.

#include <expected>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"

namespace vel::commands {

// A failed command: a CoreError from the command's own work (answered with its display text,
// "backend unreachable: …"), or a failure worded by the command layer itself, such as an
// argument error ("invalid args `id` for command `get_conversation`: …"), answered as it is.
class CommandError {
 public:
  // Any CoreError converts, so a command passes its operation's error on unchanged.
  template <class E>
    requires std::is_constructible_v<CoreError, E>
  CommandError(E&& e) : v_(CoreError(std::forward<E>(e))) {}  // NOLINT(google-explicit-constructor)

  // The command layer's own text, answered without a prefix.
  static CommandError layer(std::string text) { return CommandError(LayerText{std::move(text)}); }

  // The text the page receives.
  std::string display() const;
  // The CoreError, when the failure came from the command's work.
  const CoreError* core_error() const { return std::get_if<CoreError>(&v_); }

  bool operator==(const CommandError&) const = default;

 private:
  struct LayerText {
    std::string text;
    bool operator==(const LayerText&) const = default;
  };
  explicit CommandError(LayerText t) : v_(std::move(t)) {}

  std::variant<CoreError, LayerText> v_;
};

std::ostream& operator<<(std::ostream& os, const CommandError& e);

using CommandResult = std::expected<nlohmann::ordered_json, CommandError>;
template <class T>
using ArgResult = std::expected<T, CommandError>;

// The answer of a command whose operation failed with `e`.
inline CommandResult failed(CoreError e) { return std::unexpected(CommandError(std::move(e))); }

// Null on success: the answer of the commands that only change something.
inline CommandResult null_or_error(const VoidResult& r) {
  if (!r) return failed(r.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace vel::commands
