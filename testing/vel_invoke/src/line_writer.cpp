/*
 * Builds each output line as text and passes it to write_line, the one place here that touches the
 * stream. Values and event payloads that are already JSON text are spliced in unchanged, while
 * names and error texts go through compact, which quotes and escapes them.
 */
#include "line_writer.hpp"

#include "vel/client/json.hpp"

namespace vel::invoke {

using nlohmann::ordered_json;

std::string compact(const ordered_json& v) { return v.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

void LineWriter::command_ok(std::string_view command, const ordered_json& value) {
  // A value that cannot be written as JSON fails the call with the writer's message, as the
  // shell answers it.
  auto text = json::dump(value);
  if (!text) return command_failed(command, text.error().message);
  write_line(R"({"command":)" + compact(std::string(command)) + R"(,"ok":true,"value":)" + *text + "}");
}

void LineWriter::command_failed(std::string_view command, std::string_view error) {
  write_line(compact(ordered_json{{"command", command}, {"ok", false}, {"error", error}}));
}

void LineWriter::event(std::string_view name, std::string_view payload_json) {
  write_line(R"({"event":)" + compact(std::string(name)) + R"(,"payload":)" + std::string(payload_json) + "}");
}

void LineWriter::wait(std::string_view name, bool ok) {
  write_line(compact(ordered_json{{"wait", name}, {"ok", ok}}));
}

// Text, newline and flush share one lock, so lines from two threads cannot mix and no line waits
// in the buffer.
void LineWriter::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  out_ << line << '\n';
  out_.flush();
}

}  // namespace vel::invoke
