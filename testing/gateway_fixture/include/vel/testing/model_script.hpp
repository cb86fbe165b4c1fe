#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vel::testing {

// What the fake model service answers to one chat completion: the reply (text, or tools to
// call), the reasoning, how it streams, or an error instead.
struct ModelUsage {
  int prompt_tokens = 12;
  int completion_tokens = 8;
};

struct ModelError {
  unsigned status = 500;
  std::string body = R"({"error":{"message":"fake model failure","type":"server_error","code":"internal_error"}})";
};

// A tool the reply asks the client to run. The gateway runs it and asks again, with the result
// as a message of role "tool" that names `id`.
struct ModelToolCall {
  std::string name;                                     // e.g. "write"
  nlohmann::json arguments = nlohmann::json::object();  // sent as its JSON text
  // Empty: one made of letters and digits from the reply's id and the position. The gateway
  // keeps only the letters and digits of an id when it sends a result back.
  std::string id;
};

struct ModelScript {
  std::string reply = "Hello from the fake model.";
  // Not empty: the reply calls these tools, in order, instead of sending `reply`.
  std::vector<ModelToolCall> tool_calls;
  std::string reasoning;                               // empty: no reasoning deltas
  std::string reasoning_field = "reasoning_content";  // or "reasoning", "reasoning_text"
  // Characters (code points) per delta, at least 1; a tool call's arguments are cut the same way.
  std::size_t chunk_chars = 8;
  std::chrono::milliseconds chunk_delay{0};            // waited before each delta
  // The stream stops after this many deltas (reasoning, reply and tool calls together) until
  // FakeModelService::release_paused() or the client goes away.
  std::optional<std::size_t> pause_after_chunks;
  std::optional<ModelError> error;  // answer this instead of a reply
  ModelUsage usage;
  std::string finish_reason;  // empty: "tool_calls" when the reply calls tools, else "stop"
};

// Ids that make one reply's chunks belong together.
struct ReplyIds {
  std::string id = "chatcmpl-fake-1";
  std::string model = "glm-5.1";
  std::int64_t created = 0;
};

// One SSE event of a streamed reply, and whether it carries a reasoning, reply or tool-call
// delta (the ones that count for pauses and delays).
struct SseEvent {
  std::string text;  // "data: …\n\n"
  bool is_delta = false;
};

// `text` cut into pieces of `n` code points (n = 0 counts as 1); an empty text gives no pieces.
std::vector<std::string> split_code_points(std::string_view text, std::size_t n);

// The streamed reply, in order: a role chunk, reasoning deltas, reply deltas (or, per tool
// call, a chunk with its index, id and name and then its arguments in pieces), a chunk with the
// finish reason, a usage chunk, and `data: [DONE]`.
std::vector<SseEvent> sse_events(const ModelScript& script, const ReplyIds& ids);

// The same reply as one `chat.completion` object, for requests without "stream": true.
nlohmann::ordered_json completion_object(const ModelScript& script, const ReplyIds& ids);

// The answer to `GET /v1/models`.
nlohmann::ordered_json models_object(const std::string& model_id);

}  // namespace vel::testing
