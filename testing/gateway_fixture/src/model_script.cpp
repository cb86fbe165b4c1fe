/*
 * Turns a scripted model answer into the wire format of the OpenAI chat completions API, either as
 * a stream of server-sent events or as one completion object. Both forms take ids, finish reason
 * and usage from the same helpers, so a script means the same whichever way it is served. Text is
 * cut into pieces on code point borders, and each piece is wrapped as delta, choice, chunk and
 * finally data line.
 */
#include "vel/testing/model_script.hpp"

#include <cctype>

#include <fmt/format.h>

namespace vel::testing {

using nlohmann::ordered_json;

namespace {

// In UTF-8 the bytes after the first one of a character look like 10xxxxxx: for é, stored as C3
// A9, A9 & C0 is 80, while C3 & C0 is C0.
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

// Without a finish reason the field is written as an explicit null, as it is in the chunks before
// the last choice.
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

// The blank line ends an event. dump() without an indent escapes line breaks inside strings, so
// the JSON stays on a single data line.
std::string data_line(const ordered_json& j) { return "data: " + j.dump() + "\n\n"; }

// Letters and digits only: the gateway drops every other character of a tool call's id before
// it sends the id back, and a made-up id should come back as it went out.
std::string call_id(const ModelToolCall& call, const ReplyIds& ids, std::size_t position) {
  // An id given by the script goes out unchanged. Otherwise it is built from the reply id and the
  // call's position, so the streamed and the whole form agree: "chatcmpl-7a" at position 1 gives
  // "callchatcmpl7at1".
  if (!call.id.empty()) return call.id;
  std::string reply;
  for (char c : ids.id)
    if (std::isalnum(static_cast<unsigned char>(c))) reply += c;
  return fmt::format("call{}t{}", reply, position);
}

// A reason set in the script wins, even if it does not fit the presence of tool calls.
std::string finish_reason_of(const ModelScript& script) {
  if (!script.finish_reason.empty()) return script.finish_reason;
  return script.tool_calls.empty() ? "stop" : "tool_calls";
}

// `{"tool_calls":[{"index":…, …}]}`: one piece of one call, as a delta.
ordered_json tool_call_delta(std::size_t position, ordered_json piece) {
  ordered_json call;
  call["index"] = position;
  // index is set before the piece's own keys are moved in, and the ordered JSON type keeps it
  // first in the output.
  for (auto& [key, value] : piece.items()) call[key] = std::move(value);
  ordered_json delta;
  delta["tool_calls"] = ordered_json::array({std::move(call)});
  return delta;
}

}  // namespace

// Joining the pieces gives back the text byte for byte, and empty text gives no pieces. With n =
// 2, "aéb" becomes "aé" and "b".
std::vector<std::string> split_code_points(std::string_view text, std::size_t n) {
  // A size of zero would never move end forward and the loop would not finish.
  if (n == 0) n = 1;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    for (std::size_t points = 0; points < n && end < text.size(); ++points) {
      // Takes one byte unconditionally, so even a stray continuation byte makes progress; the
      // inner loop then adds the rest of the character.
      ++end;
      while (end < text.size() && continuation_byte(text[end])) ++end;
    }
    pieces.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

// The order is fixed: role, reasoning, then reply or tool calls, finish reason, usage, end marker.
// The second field of an event is true for reasoning, reply and tool call chunks and false for the
// framing around them.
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
  // A script with tool calls does not send its reply text; completion_object likewise puts null in
  // content.
  if (script.tool_calls.empty()) {
    for (auto& piece : split_code_points(script.reply, script.chunk_chars)) {
      ordered_json delta;
      delta["content"] = std::move(piece);
      events.push_back({data_line(chunk(ids, one_choice(std::move(delta)))), true});
    }
  }
  for (std::size_t i = 0; i < script.tool_calls.size(); ++i) {
    const ModelToolCall& call = script.tool_calls[i];
    ordered_json start;
    start["id"] = call_id(call, ids, i);
    start["type"] = "function";
    start["function"] = {{"name", call.name}, {"arguments", ""}};
    events.push_back({data_line(chunk(ids, one_choice(tool_call_delta(i, std::move(start))))), true});
    // The arguments travel as JSON text cut into pieces, so a single piece is often not valid
    // JSON. The opening delta carries the id, name and an empty string, and the later ones are
    // matched to it by index.
    for (auto& piece : split_code_points(call.arguments.dump(), script.chunk_chars)) {
      ordered_json more;
      more["function"] = {{"arguments", std::move(piece)}};
      events.push_back({data_line(chunk(ids, one_choice(tool_call_delta(i, std::move(more))))), true});
    }
  }
  const std::string finish = finish_reason_of(script);
  events.push_back({data_line(chunk(ids, one_choice(ordered_json::object(), finish.c_str()))), false});
  // Usage has a chunk of its own with an empty choices array, so a reader must not expect
  // choices[0] in each chunk.
  auto usage = chunk(ids, ordered_json::array());
  usage["usage"] = usage_json(script.usage);
  events.push_back({data_line(usage), false});
  events.push_back({"data: [DONE]\n\n", false});
  return events;
}

ordered_json completion_object(const ModelScript& script, const ReplyIds& ids) {
  ordered_json message;
  message["role"] = "assistant";
  // The message has text or tool calls, not both, matching the streamed form.
  message["content"] = script.tool_calls.empty() ? ordered_json(script.reply) : ordered_json(nullptr);
  if (!script.reasoning.empty()) message[script.reasoning_field] = script.reasoning;
  if (!script.tool_calls.empty()) {
    ordered_json calls = ordered_json::array();
    for (std::size_t i = 0; i < script.tool_calls.size(); ++i) {
      ordered_json call;
      call["id"] = call_id(script.tool_calls[i], ids, i);
      call["type"] = "function";
      // arguments is a string that holds JSON, not a nested object, so the reader has to parse it
      // a second time.
      call["function"] = {{"name", script.tool_calls[i].name}, {"arguments", script.tool_calls[i].arguments.dump()}};
      calls.push_back(std::move(call));
    }
    message["tool_calls"] = std::move(calls);
  }
  ordered_json choice;
  choice["index"] = 0;
  choice["message"] = std::move(message);
  choice["finish_reason"] = finish_reason_of(script);
  ordered_json j;
  j["id"] = ids.id;
  j["object"] = "chat.completion";
  j["created"] = ids.created;
  j["model"] = ids.model;
  j["choices"] = ordered_json::array({std::move(choice)});
  j["usage"] = usage_json(script.usage);
  return j;
}

// A model list with one entry; the creation time is a constant 0, which keeps the answer the same
// from run to run.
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
