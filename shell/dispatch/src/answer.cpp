#include "vel/dispatch/answer.hpp"

#include "vel/client/json.hpp"
#include "vel/commands/run.hpp"

namespace vel::dispatch {

std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << (a.ok ? "ok " : "error ") << a.json;
}

std::string not_found_text(std::string_view name) { return commands::unknown_command_text(name); }

Answer error_answer(std::string_view text) {
  // The text may carry bytes from a path or a peer that are not UTF-8; the page still gets a
  // readable string, with such bytes replaced, rather than no answer at all.
  const nlohmann::json s = std::string(text);
  return Answer{false, s.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Answer to_answer(const commands::CommandResult& result) {
  if (!result) return error_answer(result.error().display());
  auto text = json::dump(*result);
  if (!text) return error_answer(text.error().message);
  return Answer{true, std::move(*text)};
}

}  // namespace vel::dispatch
