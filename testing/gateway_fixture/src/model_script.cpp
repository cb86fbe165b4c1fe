#include "vel/testing/model_script.hpp"

namespace vel::testing {

using nlohmann::ordered_json;

namespace {

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

ordered_json chunk(const ReplyIds& ids, ordered_json choices) {
  ordered_json c;
  c["id"] = ids.id;
  c["object"] = "chat.completion.chunk";
  c["created"] = ids.created;
  c["model"] = ids.model;
  c["choices"] = std::move(choices);
  return c;
}

ordered_json one_choice(ordered_json delta, const char* finish_reason = nullptr) {
  ordered_json choice;
  choice["index"] = 0;
  choice["delta"] = std::move(delta);
  choice["finish_reason"] = finish_reason ? ordered_json(finish_reason) : ordered_json(nullptr);
  return ordered_json::array({std::move(choice)});
}

ordered_json usage_json(const ModelUsage& u) {
  ordered_json j;
  j["prompt_tokens"] = u.prompt_tokens;
  j["completion_tokens"] = u.completion_tokens;
  j["total_tokens"] = u.prompt_tokens + u.completion_tokens;
  return j;
}

std::string data_line(const ordered_json& j) { return "data: " + j.dump() + "\n\n"; }

}  // namespace

std::vector<std::string> split_code_points(std::string_view text, std::size_t n) {
  if (n == 0) n = 1;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    for (std::size_t points = 0; points < n && end < text.size(); ++points) {
      ++end;
      while (end < text.size() && continuation_byte(text[end])) ++end;
    }
    pieces.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

std::vector<SseEvent> sse_events(const ModelScript& script, const ReplyIds& ids) {
  std::vector<SseEvent> events;
  ordered_json role;
  role["role"] = "assistant";
  role["content"] = "";
  events.push_back({data_line(chunk(ids, one_choice(std::move(role)))), false});
  for (auto& piece : split_code_points(script.reasoning, script.chunk_chars)) {
    ordered_json delta;
    delta[script.reasoning_field] = std::move(piece);
    events.push_back({data_line(chunk(ids, one_choice(std::move(delta)))), true});
  }
  for (auto& piece : split_code_points(script.reply, script.chunk_chars)) {
    ordered_json delta;
    delta["content"] = std::move(piece);
    events.push_back({data_line(chunk(ids, one_choice(std::move(delta)))), true});
  }
  events.push_back({data_line(chunk(ids, one_choice(ordered_json::object(), script.finish_reason.c_str()))), false});
  auto usage = chunk(ids, ordered_json::array());
  usage["usage"] = usage_json(script.usage);
  events.push_back({data_line(usage), false});
  events.push_back({"data: [DONE]\n\n", false});
  return events;
}

ordered_json completion_object(const ModelScript& script, const ReplyIds& ids) {
  ordered_json message;
  message["role"] = "assistant";
  message["content"] = script.reply;
  if (!script.reasoning.empty()) message[script.reasoning_field] = script.reasoning;
  ordered_json choice;
  choice["index"] = 0;
  choice["message"] = std::move(message);
  choice["finish_reason"] = script.finish_reason;
  ordered_json j;
  j["id"] = ids.id;
  j["object"] = "chat.completion";
  j["created"] = ids.created;
  j["model"] = ids.model;
  j["choices"] = ordered_json::array({std::move(choice)});
  j["usage"] = usage_json(script.usage);
  return j;
}

ordered_json models_object(const std::string& model_id) {
  ordered_json model;
  model["id"] = model_id;
  model["object"] = "model";
  model["created"] = 0;
  model["owned_by"] = "velmora-test";
  ordered_json j;
  j["object"] = "list";
  j["data"] = ordered_json::array({std::move(model)});
  return j;
}

}  // namespace vel::testing
