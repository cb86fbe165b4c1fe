/*
 * Turns a command's error into text, whether it holds a core error or only the plain text of a
 * layer.
 */
#include "vel/commands/result.hpp"

namespace vel::commands {

std::string CommandError::display() const {
  if (const auto* e = core_error()) return e->display();
  return std::get<LayerText>(v_).text;
}

std::ostream& operator<<(std::ostream& os, const CommandError& e) {
  if (const auto* core = e.core_error()) return os << *core;
  return os << "CommandError(" << e.display() << ")";
}

}  // namespace vel::commands
