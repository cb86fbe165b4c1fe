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

// What the fake model service answers to one chat completion: the reply, the reasoning,
// how it streams, or an error instead.
struct ModelUsage {
  int prompt_tokens = 12;
  int completion_tokens = 8;
};

struct ModelError {
  unsigned status = 500;
  std::string body = R"({"error":{"message":"fake model failure","type":"server_error","code":"internal_error"}})";
};

struct ModelScript {
  std::string reply = "Hello from the fake model.";
  std::string reasoning;                               // empty: no reasoning deltas
  std::string reasoning_field = "reasoning_content";  // or "reasoning", "reasoning_text"
  std::size_t chunk_chars = 8;                         // characters (code points) per delta, at least 1
  std::chrono::milliseconds chunk_delay{0};            // waited before each delta
  // The stream stops after this many deltas (reasoning and reply together) until
  // FakeModelService::release_paused() or the client goes away.
  std::optional<std::size_t> pause_after_chunks;
  std::optional<ModelError> error;  // answer this instead of a reply
  ModelUsage usage;
  std::string finish_reason = "stop";
};

// Ids that make one reply's chunks belong together.
struct ReplyIds {
  std::string id = "chatcmpl-fake-1";
  std::string model = "glm-5.1";
  std::int64_t created = 0;
};

// One SSE event of a streamed reply, and whether it carries a reasoning or reply delta (the
// ones that count for pauses and delays).
struct SseEvent {
  std::string text;  // "data: …\n\n"
  bool is_delta = false;
};

// `text` cut into pieces of `n` code points (n = 0 counts as 1); an empty text gives no pieces.
std::vector<std::string> split_code_points(std::string_view text, std::size_t n);

// The streamed reply, in order: a role chunk, reasoning deltas, reply deltas, a chunk with the
// finish reason, a usage chunk, and `data: [DONE]`.
std::vector<SseEvent> sse_events(const ModelScript& script, const ReplyIds& ids);

// The same reply as one `chat.completion` object, for requests without "stream": true.
nlohmann::ordered_json completion_object(const ModelScript& script, const ReplyIds& ids);

// The answer to `GET /v1/models`.
nlohmann::ordered_json models_object(const std::string& model_id);

}  // namespace vel::testing
