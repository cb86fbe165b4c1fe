// libFuzzer target over the readers of gateway traffic: the frame reader and the chat payload
// reader. Every input must either read or give a CoreError; what reads must survive writing
// and reading again unchanged. Built only by core/fuzz/CMakeLists.txt (scripts/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "vel/client/json.hpp"
#include "vel/protocol/chat_event.hpp"
#include "vel/protocol/frame.hpp"

namespace {

using namespace vel::protocol;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "frame fuzzer: %s\n", what);
  std::abort();
}

// Decoding errors are json errors of the core and nothing else.
void check_error(const vel::CoreError& e) {
  const auto* internal = e.get<vel::CoreError::Internal>();
  check(internal != nullptr && internal->text.starts_with("json: "), "a decoding error that is not a json error");
}

void read_chat(nlohmann::json payload) {
  auto read = chat_payload_from_json(std::move(payload));
  if (!read) return check_error(read.error());
  const auto* event = std::get_if<ChatEvent>(&*read);
  if (event == nullptr) return;
  // The page payload is writable and reads back as the same event.
  auto text = vel::json::dump(event->to_json());
  check(text.has_value(), "page payload not writable");
  auto doc = vel::json::parse_strict(*text);
  check(doc.has_value(), "page payload is not strict JSON");
  auto back = chat_payload_from_json(std::move(*doc));
  check(back.has_value() && *back == *read, "page payload does not read back as the same event");
}

void read_frame(std::string_view text) {
  auto frame = parse_frame(text);
  if (!frame) return check_error(frame.error());

  auto written = to_text(*frame);
  check(written.has_value(), "a frame we read cannot be written");
  auto again = parse_frame(*written);
  check(again.has_value() && *again == *frame, "a written frame does not read back as the same frame");
  auto rewritten = to_text(*again);
  check(rewritten.has_value() && *rewritten == *written, "writing is not stable");
  check(!debug_string(*frame).empty(), "empty debug rendering");

  if (auto* event = std::get_if<Event>(&*frame); event != nullptr && event->payload) read_chat(*event->payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  read_frame(text);
  // The same bytes as the bare payload of a "chat" event.
  if (auto doc = vel::json::parse_strict(text)) read_chat(std::move(*doc));
  return 0;
}
