#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/testing/model_script.hpp"

namespace vel::testing {

// Where a request's answer got to.
enum class StreamState {
  streaming,      // answer being written
  paused,         // held at ModelScript::pause_after_chunks
  completed,      // answer written in full (an error answer counts)
  client_closed,  // the client went away before the end
};
std::ostream& operator<<(std::ostream& os, StreamState s);

// A tool's result as the client sent it back: a message of role "tool" in the request.
struct ModelToolResult {
  std::string call_id;  // the tool call it answers
  std::string content;  // its text (the text parts joined when it came as parts)
  bool operator==(const ModelToolResult&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ModelToolResult& r);

// One request the service received, as it arrived, and how its answer went.
struct ModelRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-case
  std::string body;
  nlohmann::json json;  // the body parsed; null when it is not JSON
  bool stream = false;  // "stream": true
  // Every tool result among its messages, in order (earlier turns' results come again in
  // later requests of the same conversation).
  std::vector<ModelToolResult> tool_results;
  unsigned status = 0;  // HTTP status answered
  StreamState state = StreamState::streaming;
  std::size_t deltas_sent = 0;  // reasoning, reply and tool-call deltas written so far
};

struct FakeModelServiceOptions {
  std::string model_id = "glm-5.1";
};

// An OpenAI-compatible model service on 127.0.0.1 with its own thread, scripted per test:
// POST /v1/chat/completions (streamed as SSE or as one object), GET /v1/models.
// Every request is recorded. Safe to call from any thread.
class FakeModelService {
 public:
  static Result<std::unique_ptr<FakeModelService>> start(FakeModelServiceOptions options = {});
  ~FakeModelService();
  FakeModelService(const FakeModelService&) = delete;
  FakeModelService& operator=(const FakeModelService&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>/v1", the provider's baseUrl.
  std::string base_url() const;
  const std::string& model_id() const;

  // The answer to every chat completion that finds no queued script.
  void set_script(ModelScript script);
  // Answers the next `times` chat completions with `script`, before the default.
  void enqueue(ModelScript script, std::size_t times = 1);
  // Default script back, queue and records cleared, paused streams released.
  void reset();

  std::vector<ModelRequest> requests() const;
  // Only the chat completion requests.
  std::vector<ModelRequest> chat_requests() const;
  void clear_requests();
  // Waits until `pred(requests())` holds, up to `limit`; false on time-out.
  bool wait_until(const std::function<bool(const std::vector<ModelRequest>&)>& pred,
                  std::chrono::milliseconds limit) const;
  // Waits until `n` chat completion requests have arrived.
  bool wait_for_chat_requests(std::size_t n, std::chrono::milliseconds limit) const;
  // Waits until some stream is held at its pause point.
  bool wait_for_paused(std::chrono::milliseconds limit) const;
  // Lets every stream held at its pause point go on. A stream that reaches its pause point
  // later waits again.
  void release_paused();

 private:
  struct Impl;
  explicit FakeModelService(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vel::testing
