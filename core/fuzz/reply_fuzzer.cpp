// libFuzzer target over the readers of what the gateway answers a chat: the chat event payload
// and the text the chat run takes out of it, the chat.send reply, the chat.abort reply, and the
// reasoning and entries of a chat.history reply. Each input is one JSON document (read as the
// frame reader reads payloads) handed to every reader: none may throw or crash, and what they
// give must agree with the document. Built only by core/fuzz/CMakeLists.txt (scripts/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vel/chat/replies.hpp"
#include "vel/client/json.hpp"
#include "vel/client/text.hpp"
#include "vel/conversation/identity.hpp"
#include "vel/protocol/chat_event.hpp"

namespace {

using Json = nlohmann::json;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "reply fuzzer: %s\n", what);
  std::abort();
}

bool is_trimmed_text(const std::optional<std::string>& v) {
  return !v || (!v->empty() && vel::non_empty_trimmed(std::string_view(*v)) == *v);
}

void read_send_reply(const Json& doc) {
  auto sent = vel::chat::parse_send_result(doc);
  if (!sent) {
    const auto* internal = sent.error().get<vel::CoreError::Internal>();
    check(internal != nullptr && internal->text.starts_with("chat.send bad payload: "),
          "a chat.send reply refused with another error");
    return;
  }
  if (sent->stop) {
    check(sent->run_id.empty() && sent->status.empty(), "a stop answer with a run");
    return;
  }
  check(vel::json::string_member(doc, "runId") == sent->run_id, "run id not the reply's");
  check(vel::json::string_member(doc, "status") == sent->status, "status not the reply's");
}

void read_abort_reply(const Json& doc) {
  const bool aborted = vel::json::bool_member(doc, "aborted") == true;
  const Json* ids = vel::json::array_member(doc, "runIds");
  check(!vel::chat::abort_confirms_run(doc, "") || (aborted && ids != nullptr), "an empty id confirmed");
  if (ids == nullptr) return;
  for (const Json& id : *ids) {
    if (!id.is_string()) continue;
    check(vel::chat::abort_confirms_run(doc, id.get_ref<const std::string&>()) == aborted,
          "a listed run id not confirmed as the reply says");
  }
}

void read_history_reply(const Json& doc) {
  const std::string reasoning = vel::chat::reasoning_from_history(doc);
  const Json* messages = vel::json::array_member(doc, "messages");
  check(messages != nullptr || reasoning.empty(), "reasoning without messages");
  if (messages != nullptr)
    for (const Json& m : *messages) (void)vel::chat::message_text(m);
  for (const auto& entry : vel::conversation::history_entries(doc)) {
    check(entry.role == vel::conversation::MessageRole::User || entry.role == vel::conversation::MessageRole::Assistant,
          "an entry of another role");
    check(is_trimmed_text(entry.entry_id), "an entry id blank or untrimmed");
    check(is_trimmed_text(entry.idempotency_key), "an entry key blank or untrimmed");
  }
}

void read_chat_event(Json doc) {
  auto read = vel::protocol::chat_payload_from_json(std::move(doc));
  if (!read) {
    const auto* internal = read.error().get<vel::CoreError::Internal>();
    check(internal != nullptr && internal->text.starts_with("json: "), "a chat event refused with another error");
    return;
  }
  if (const auto* event = std::get_if<vel::protocol::ChatEvent>(&*read)) (void)vel::chat::message_text(event->message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = vel::json::parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  read_send_reply(*doc);
  read_abort_reply(*doc);
  read_history_reply(*doc);
  (void)vel::chat::message_text(*doc);
  read_chat_event(std::move(*doc));
  return 0;
}
