/*
 * Tests the fake model service over real local connections: streamed and whole replies, tool
 * calls, queued errors, paused streams and lost clients. Most tests start their own service, give
 * it a script, send a request with `http_probe` and then compare both the reply and the service's
 * own request log. For streams, `sse_payloads` cuts the body into events and `decode` joins them
 * as a client would, keeping the order of the kinds of chunk. Tests that need control of the
 * connection itself use Asio or Beast directly.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/http_probe.hpp"
#include "vel/testing/model_script.hpp"
#include "vel/testing/support.hpp"

namespace vel::testing {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kWait = 10s;  // a bound for waits that normally end in milliseconds

std::unique_ptr<FakeModelService> start_service() {
  // ASSERT macros cannot be used in a function that returns a value. A failed start is recorded
  // here and gives null, and the caller's `ASSERT_TRUE(svc)` then ends the test.
  auto s = FakeModelService::start();
  EXPECT_TRUE(s.has_value());
  return s ? std::move(*s) : nullptr;
}

std::string chat_body(bool stream, const std::string& effort = "") {
  Json body = {{"model", "glm-5.1"},
               {"stream", stream},
               {"messages", Json::array({{{"role", "user"}, {"content", "hi"}}})}};
  // Usage is asked for only in streams, where it comes as a chunk of its own; a whole reply
  // carries it in the body.
  if (stream) body["stream_options"] = {{"include_usage", true}};
  if (!effort.empty()) body["reasoning_effort"] = effort;
  return body.dump();
}

HttpProbeRequest chat_request(bool stream, const std::string& effort = "") {
  return {.method = "POST",
          .target = "/v1/chat/completions",
          .body = chat_body(stream, effort),
          .headers = {{"content-type", "application/json"}, {"authorization", "Bearer sk-test"}},
          .timeout = kWait};
}

// The SSE body cut into its events; every event must be one "data: " line and a blank line.
std::vector<std::string> sse_payloads(const std::string& body) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // For "data: {}\n\ndata: [DONE]\n\n" the first event ends at 8, its payload is "{}", and the
  // next search starts at 10.
  while (pos < body.size()) {
    auto end = body.find("\n\n", pos);
    EXPECT_NE(end, std::string::npos) << "unterminated event at " << pos;
    // Without this break, `npos + 2` would wrap round to 1 and the loop would go over the same
    // text again.
    if (end == std::string::npos) break;
    std::string event = body.substr(pos, end - pos);
    EXPECT_TRUE(event.starts_with("data: ")) << event;
    EXPECT_EQ(event.find('\n'), std::string::npos) << event;
    out.push_back(event.substr(6));
    pos = end + 2;
  }
  return out;
}

// A tool call as a streaming client puts it together from its pieces.
struct DecodedCall {
  std::string id, type, name, arguments;  // arguments: the JSON text, joined
};

// What a streaming client makes of the events.
struct Decoded {
  // Reasoning and content are joined from their pieces; role and finish_reason hold the last value
  // seen.
  std::string role, reasoning, content, finish_reason;
  // "role", "reasoning", "content", "tool_calls", "finish", "usage", "done"
  std::vector<std::string> order;
  Json usage;
  // A set, so a reply whose chunks all share one id leaves exactly one entry.
  std::set<std::string> ids;
  std::vector<DecodedCall> calls;  // by index
  // Counts chunks that carry tool calls, not the calls themselves, so that it can be compared with
  // the service's `deltas_sent`.
  std::size_t tool_chunks = 0;
};

// Sorts each payload into one kind and adds that kind to `order`. Neighbouring reasoning, content
// or tool call chunks count once, so the expected order does not depend on the chunk size. Role,
// finish, usage and done are added each time, so a repeated one makes the order comparison fail.
Decoded decode(const std::vector<std::string>& payloads, const std::string& reasoning_field) {
  Decoded d;
  for (const auto& p : payloads) {
    // The end marker is not JSON and has to be taken out before the parse, which throws on invalid
    // text.
    if (p == "[DONE]") {
      d.order.push_back("done");
      continue;
    }
    auto j = Json::parse(p);
    EXPECT_EQ(j["object"], "chat.completion.chunk");
    EXPECT_EQ(j["model"], "glm-5.1");
    d.ids.insert(j["id"].get<std::string>());
    // The usage chunk has an empty `choices` array, so it must be handled before `at(0)` below,
    // which would throw on it.
    if (j.contains("usage")) {
      EXPECT_TRUE(j["choices"].empty());
      d.usage = j["usage"];
      d.order.push_back("usage");
      continue;
    }
    const auto& choice = j["choices"].at(0);
    const auto& delta = choice["delta"];
    // The finish reason stays null until the closing chunk, which must bring no more text or
    // calls.
    if (!choice["finish_reason"].is_null()) {
      d.finish_reason = choice["finish_reason"];
      EXPECT_TRUE(delta.empty()) << p;
      d.order.push_back("finish");
    } else if (delta.contains("role")) {
      d.role = delta["role"];
      d.order.push_back("role");
    } else if (delta.contains(reasoning_field)) {
      d.reasoning += delta[reasoning_field].get<std::string>();
      if (d.order.empty() || d.order.back() != "reasoning") d.order.push_back("reasoning");
    } else if (delta.contains("content")) {
      d.content += delta["content"].get<std::string>();
      if (d.order.empty() || d.order.back() != "content") d.order.push_back("content");
    } else if (delta.contains("tool_calls")) {
      // A tool call delta may not carry content or a role beside the calls.
      EXPECT_EQ(delta.size(), 1u) << p;
      for (const auto& tc : delta["tool_calls"]) {
        const auto index = tc.at("index").get<std::size_t>();
        // Pieces are matched by index, not by arrival. If index 1 came first, the list would grow
        // to two entries and leave entry 0 blank until its pieces came.
        if (d.calls.size() <= index) d.calls.resize(index + 1);
        auto& call = d.calls[index];
        // Id, type and name come whole and are assigned; the arguments come in pieces and are
        // appended, so a piece without them changes nothing.
        if (tc.contains("id")) call.id = tc["id"];
        if (tc.contains("type")) call.type = tc["type"];
        const auto& fn = tc.at("function");
        if (fn.contains("name")) call.name = fn["name"];
        if (fn.contains("arguments")) call.arguments += fn["arguments"].get<std::string>();
      }
      ++d.tool_chunks;
      if (d.order.empty() || d.order.back() != "tool_calls") d.order.push_back("tool_calls");
    } else {
      ADD_FAILURE() << "unexpected chunk " << p;
    }
  }
  return d;
}

TEST(SplitCodePoints, CutsOnlyBetweenCharacters) {
  struct Case {
    std::string text;
    std::size_t n;
    std::vector<std::string> want;
  };
  // Lengths count code points, not bytes: three two-byte letters cut at 2 give pieces of four and
  // two bytes. A size of 0 works like 1. In the last case the literal is split before "a", because
  // the hex escape would otherwise take that letter as another digit.
  const std::vector<Case> cases = {
      {"", 3, {}},
      {"abcdef", 4, {"abcd", "ef"}},
      {"abc", 0, {"a", "b", "c"}},
      {"\xC3\xA4\xC3\xB6\xC3\xBC", 2, {"\xC3\xA4\xC3\xB6", "\xC3\xBC"}},          // äöü
      {"\xF0\x9F\x91\x8B" "a", 1, {"\xF0\x9F\x91\x8B", "a"}},                      // 👋a
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.n));
    EXPECT_EQ(split_code_points(c.text, c.n), c.want);
  }
}

TEST(FakeModelService, StreamsReasoningThenReplyThenUsageThenDone) {
  // Runs the same script under three names for the reasoning field; `decode` reports a failure if
  // the deltas use another name.
  for (std::string field : {"reasoning_content", "reasoning", "reasoning_text"}) {
    SCOPED_TRACE(field);
    auto svc = start_service();
    ASSERT_TRUE(svc);
    // Both texts hold multi-byte characters and are cut every four characters, so a cut inside one
    // would spoil the JSON text or the joined result.
    svc->set_script({.reply = "Hello, Welt! \xF0\x9F\x91\x8B fine",
                     .reasoning = "Let me think\xE2\x80\xA6 ok",
                     .reasoning_field = field,
                     .chunk_chars = 4,
                     .usage = {.prompt_tokens = 30, .completion_tokens = 7}});
    auto reply = http_probe(svc->port(), chat_request(true));
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(reply->header("content-type"), "text/event-stream");
    EXPECT_EQ(reply->header("transfer-encoding"), "chunked");
    EXPECT_TRUE(reply->body.ends_with("data: [DONE]\n\n"));

    auto d = decode(sse_payloads(reply->body), field);
    EXPECT_EQ(d.order, (std::vector<std::string>{"role", "reasoning", "content", "finish", "usage", "done"}));
    EXPECT_EQ(d.role, "assistant");
    EXPECT_EQ(d.reasoning, "Let me think\xE2\x80\xA6 ok");
    EXPECT_EQ(d.content, "Hello, Welt! \xF0\x9F\x91\x8B fine");
    EXPECT_EQ(d.finish_reason, "stop");
    // The total is not in the script; the service adds it up, 30 + 7 = 37.
    EXPECT_EQ(d.usage, (Json{{"prompt_tokens", 30}, {"completion_tokens", 7}, {"total_tokens", 37}}));
    EXPECT_EQ(d.ids.size(), 1u) << "every chunk of one reply has the same id";
  }
}

// A tool call's id is the one scripted, else one made up of letters and digits only (what the
// gateway leaves of any id when it sends the result back).
void expect_call_id(const std::string& got, const std::string& scripted) {
  if (!scripted.empty()) {
    // A scripted id must come back unchanged, even with characters such as the underscore in
    // "call_write_1" that the check for made-up ids would reject.
    EXPECT_EQ(got, scripted);
    return;
  }
  EXPECT_FALSE(got.empty());
  EXPECT_TRUE(std::ranges::all_of(got, [](unsigned char ch) { return std::isalnum(ch) != 0; })) << got;
}

// A reply that calls tools streams each call as OpenAI does (index, id and name first, then
// the arguments in pieces), ends with "tool_calls" and sends none of the reply text; the same
// calls come whole without "stream".
TEST(FakeModelService, StreamsToolCallsInsteadOfTheReply) {
  struct WantCall {
    std::string id;  // empty: the one made from the reply's id and the position
    std::string name;
    Json arguments;
  };
  struct Case {
    const char* name;
    ModelScript script;
    std::vector<WantCall> want;
    std::vector<std::string> order;
  };
  // Quotes, line breaks and multi-byte characters need escaping or care when cut, so they test
  // that the argument pieces join back into valid JSON.
  const Json write_args = {{"path", "notes/report.md"},
                           {"content", "# Report\n\n**bold** \xC3\xA4\xF0\x9F\x91\x8B \"quoted\"\n"}};
  const std::vector<std::string> calls_only = {"role", "tool_calls", "finish", "usage", "done"};
  // The second case gives `list` no arguments and expects an empty object, and gives neither call
  // an id, so both must be made up.
  const std::vector<Case> cases = {
      {"one call in small pieces",
       {.tool_calls = {{.name = "write", .arguments = write_args, .id = "call_write_1"}}, .chunk_chars = 5},
       {{"call_write_1", "write", write_args}},
       calls_only},
      {"two calls after reasoning, ids made up",
       {.tool_calls = {{.name = "read", .arguments = {{"path", "a.md"}}}, {.name = "list"}},
        .reasoning = "first look",
        .chunk_chars = 3},
       {{"", "read", {{"path", "a.md"}}}, {"", "list", Json::object()}},
       {"role", "reasoning", "tool_calls", "finish", "usage", "done"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto svc = start_service();
    ASSERT_TRUE(svc);
    svc->set_script(c.script);
    auto reply = http_probe(svc->port(), chat_request(true));
    ASSERT_TRUE(reply.has_value()) << reply.error();
    auto d = decode(sse_payloads(reply->body), "reasoning_content");
    EXPECT_EQ(d.order, c.order);
    EXPECT_EQ(d.content, "") << "the reply text is not sent with tool calls";
    EXPECT_EQ(d.finish_reason, "tool_calls");
    EXPECT_EQ(d.ids.size(), 1u);
    // Must be an ASSERT, since the loop below indexes `d.calls` by the wanted positions.
    ASSERT_EQ(d.calls.size(), c.want.size());
    std::set<std::string> call_ids;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      SCOPED_TRACE(i);
      expect_call_id(d.calls[i].id, c.want[i].id);
      EXPECT_EQ(d.calls[i].type, "function");
      EXPECT_EQ(d.calls[i].name, c.want[i].name);
      // Compared as parsed JSON, so key order and spacing in the streamed text do not matter.
      EXPECT_EQ(Json::parse(d.calls[i].arguments), c.want[i].arguments) << d.calls[i].arguments;
      call_ids.insert(d.calls[i].id);
    }
    EXPECT_EQ(call_ids.size(), c.want.size()) << "every call has its own id";
    // The log counts reasoning and tool call deltas, but not the role, finish or usage chunks.
    // "first look" has ten characters, so at three a piece it adds four; an empty reasoning adds
    // none.
    const auto reasoning_deltas = split_code_points(c.script.reasoning, c.script.chunk_chars).size();
    EXPECT_EQ(svc->requests().at(0).deltas_sent, reasoning_deltas + d.tool_chunks);

    // The script set above stays in force, so a second request, now without streaming, must give
    // the same calls.
    auto whole = http_probe(svc->port(), chat_request(false));
    ASSERT_TRUE(whole.has_value()) << whole.error();
    const auto j = Json::parse(whole->body);
    const auto& message = j["choices"][0]["message"];
    EXPECT_TRUE(message["content"].is_null()) << message;
    EXPECT_EQ(j["choices"][0]["finish_reason"], "tool_calls");
    ASSERT_EQ(message["tool_calls"].size(), c.want.size()) << message;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& call = message["tool_calls"][i];
      EXPECT_EQ(call["type"], "function");
      EXPECT_EQ(call["function"]["name"], c.want[i].name);
      // The arguments are a JSON text inside a JSON string, so they need a parse of their own.
      EXPECT_EQ(Json::parse(call["function"]["arguments"].get<std::string>()), c.want[i].arguments);
      expect_call_id(call["id"].get<std::string>(), c.want[i].id);
    }
  }
}

// The gateway sends a tool's result back as a "tool" message in its next request; the service
// keeps every such result of a request, whether its content came as text or as parts.
TEST(FakeModelService, RecordsTheToolResultsARequestCarries) {
  auto svc = start_service();
  ASSERT_TRUE(svc);
  const Json assistant_call = {
      {"role", "assistant"},
      {"content", nullptr},
      {"tool_calls",
       Json::array({{{"id", "call_a"}, {"type", "function"}, {"function", {{"name", "write"}, {"arguments", "{}"}}}},
                    {{"id", "call_b"}, {"type", "function"}, {"function", {{"name", "read"}, {"arguments", "{}"}}}}})}};
  // Holds one result as plain text and one as two parts. The parts are expected to be joined with
  // nothing between them, as the comma and space already end the first.
  const Json body = {
      {"model", "glm-5.1"},
      {"stream", true},
      {"messages",
       Json::array({{{"role", "user"}, {"content", "write it"}},
                    assistant_call,
                    {{"role", "tool"}, {"tool_call_id", "call_a"}, {"content", "Successfully wrote 12 bytes to a.md"}},
                    {{"role", "tool"},
                     {"tool_call_id", "call_b"},
                     {"content", Json::array({{{"type", "text"}, {"text", "line one, "}},
                                              {{"type", "text"}, {"text", "line two"}}})}}})}};
  // Keeps the usual method, path and headers and replaces just the body.
  auto follow_up = chat_request(true);
  follow_up.body = body.dump();
  ASSERT_TRUE(http_probe(svc->port(), follow_up).has_value());
  // A plain request after it shows that results belong to their own request and do not carry over.
  ASSERT_TRUE(http_probe(svc->port(), chat_request(true)).has_value());

  const auto chats = svc->chat_requests();
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_EQ(chats[0].tool_results, (std::vector<ModelToolResult>{{"call_a", "Successfully wrote 12 bytes to a.md"},
                                                                  {"call_b", "line one, line two"}}));
  EXPECT_TRUE(chats[1].tool_results.empty());
}

TEST(FakeModelService, WithoutReasoningSendsOnlyReplyDeltas) {
  auto svc = start_service();
  ASSERT_TRUE(svc);
  svc->set_script({.reply = "plain", .chunk_chars = 2});
  auto reply = http_probe(svc->port(), chat_request(true));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  auto d = decode(sse_payloads(reply->body), "reasoning_content");
  EXPECT_EQ(d.order, (std::vector<std::string>{"role", "content", "finish", "usage", "done"}));
  EXPECT_EQ(d.content, "plain");
  // "plain" cut every two characters gives "pl", "ai" and "n", so three deltas.
  EXPECT_EQ(svc->requests().at(0).deltas_sent, 3u);
}

TEST(FakeModelService, RecordsWhatTheClientSent) {
  auto svc = start_service();
  ASSERT_TRUE(svc);
  svc->set_script({.reply = "abcdef", .chunk_chars = 2});
  // The effort is passed only so that the log can show that an optional field of the body is kept.
  ASSERT_TRUE(http_probe(svc->port(), chat_request(true, "high")).has_value());
  ASSERT_TRUE(http_probe(svc->port(), {.target = "/v1/models"}).has_value());

  auto all = svc->requests();
  ASSERT_EQ(all.size(), 2u);
  const auto& chat = all[0];
  EXPECT_EQ(chat.method, "POST");
  EXPECT_EQ(chat.target, "/v1/chat/completions");
  EXPECT_EQ(chat.headers.at("authorization"), "Bearer sk-test");
  EXPECT_TRUE(chat.stream);
  EXPECT_EQ(chat.json.at("reasoning_effort"), "high");
  EXPECT_EQ(chat.json.at("messages").at(0).at("content"), "hi");
  EXPECT_EQ(chat.status, 200u);
  EXPECT_EQ(chat.state, StreamState::completed);
  EXPECT_EQ(chat.deltas_sent, 3u);
  EXPECT_EQ(all[1].target, "/v1/models");
  // The full log has both requests, while `chat_requests()` leaves out the one for the model list.
  EXPECT_EQ(svc->chat_requests().size(), 1u);

  svc->reset();
  EXPECT_TRUE(svc->requests().empty());
}

TEST(FakeModelService, QueuedErrorAnswersFirstThenTheDefault) {
  auto svc = start_service();
  ASSERT_TRUE(svc);
  // The count of 2 makes this script answer two requests; the third falls back to the default
  // script and succeeds.
  svc->enqueue({.error = ModelError{.status = 500, .body = R"({"error":{"message":"boom"}})"}}, 2);
  for (int i = 0; i < 2; ++i) {
    auto r = http_probe(svc->port(), chat_request(true));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->status, 500u);
    EXPECT_EQ(r->body, R"({"error":{"message":"boom"}})");
    EXPECT_EQ(r->header("content-type"), "application/json");
  }
  auto ok = http_probe(svc->port(), chat_request(true));
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->status, 200u);
  auto statuses = svc->requests();
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[0].status, 500u);
  EXPECT_EQ(statuses[2].status, 200u);
}

TEST(FakeModelService, AnswersNonStreamingRequestsModelsAndUnknownPaths) {
  auto svc = start_service();
  ASSERT_TRUE(svc);
  // No usage is scripted, so the total of 20 checked below comes from the script's default values.
  svc->set_script({.reply = "whole", .reasoning = "why"});

  auto chat = http_probe(svc->port(), chat_request(false));
  ASSERT_TRUE(chat.has_value()) << chat.error();
  EXPECT_EQ(chat->status, 200u);
  auto j = Json::parse(chat->body);
  EXPECT_EQ(j["object"], "chat.completion");
  EXPECT_EQ(j["choices"][0]["message"]["content"], "whole");
  // The reasoning field was not named either, which makes this its default name.
  EXPECT_EQ(j["choices"][0]["message"]["reasoning_content"], "why");
  EXPECT_EQ(j["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(j["usage"]["total_tokens"], 20);

  auto models = http_probe(svc->port(), {.target = "/v1/models"});
  ASSERT_TRUE(models.has_value()) << models.error();
  EXPECT_EQ(Json::parse(models->body)["data"][0]["id"], "glm-5.1");

  auto missing = http_probe(svc->port(), {.target = "/v2/nothing"});
  ASSERT_TRUE(missing.has_value()) << missing.error();
  EXPECT_EQ(missing->status, 404u);

  // A body that cannot be parsed must be answered with an error status, not by dropping the
  // connection.
  auto bad = http_probe(svc->port(), {.method = "POST", .target = "/v1/chat/completions", .body = "not json"});
  ASSERT_TRUE(bad.has_value()) << bad.error();
  EXPECT_EQ(bad->status, 400u);
}

TEST(FakeModelService, PausedStreamGoesOnAfterRelease) {
  auto svc = start_service();
  ASSERT_TRUE(svc);
  svc->set_script({.reply = "abcd", .chunk_chars = 1, .pause_after_chunks = 2});
  // The probe returns only when the reply is complete or fails, so it needs its own thread while
  // this one watches the pause. The port is copied, so the thread does not touch `svc`.
  auto pending = std::async(std::launch::async, [port = svc->port()] { return http_probe(port, chat_request(true)); });

  ASSERT_TRUE(svc->wait_for_paused(kWait));
  auto held = svc->requests().at(0);
  EXPECT_EQ(held.state, StreamState::paused);
  // "a" and "b" have been sent; "c" and "d" wait for the release.
  EXPECT_EQ(held.deltas_sent, 2u);
  EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout) << "the reply cannot be complete while paused";

  svc->release_paused();
  auto reply = pending.get();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(decode(sse_payloads(reply->body), "reasoning_content").content, "abcd");
  EXPECT_EQ(svc->requests().at(0).state, StreamState::completed);
}

TEST(FakeModelService, GoingAwayEndsHeldStreams) {
  auto svc = start_service();
  ASSERT_TRUE(svc);
  svc->set_script({.reply = "abcd", .chunk_chars = 1, .pause_after_chunks = 1});
  auto pending = std::async(std::launch::async, [port = svc->port()] { return http_probe(port, chat_request(true)); });
  ASSERT_TRUE(svc->wait_for_paused(kWait));
  // The dot matters: this resets the pointer and destroys the service, while `svc->reset()` would
  // clear its log and leave it running. The probe must then end with an error, not wait for its
  // timeout.
  svc.reset();
  EXPECT_FALSE(pending.get().has_value()) << "the client sees the connection end";
}

// The client hangs up in the middle of a held or a slow stream: the service notices and
// records it (what a test of stopping a run checks on the model's side).
TEST(FakeModelService, NoticesWhenTheClientHangsUpMidStream) {
  struct Case {
    const char* name;
    ModelScript script;
  };
  // In the paused case the service has nothing to write, so it cannot learn of the hang-up from a
  // failed write. The slow case would take about four seconds in full, 200 characters at 20 ms
  // each, which leaves time to hang up midway.
  const std::vector<Case> cases = {
      {"paused", {.reply = "abcdef", .chunk_chars = 1, .pause_after_chunks = 1}},
      {"slow", {.reply = std::string(200, 'x'), .chunk_chars = 1, .chunk_delay = 20ms}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto svc = start_service();
    ASSERT_TRUE(svc);
    svc->set_script(c.script);

    // A plain socket is used because `http_probe` reads to the end of the reply, and this client
    // must leave before that.
    asio::io_context io;
    asio::ip::tcp::socket sock(io);
    sock.connect({asio::ip::make_address("127.0.0.1"), svc->port()});
    const std::string body = chat_body(true);
    const std::string head = "POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    asio::write(sock, asio::buffer(head + body));
    asio::streambuf buf;
    // Returns at the first event, so the stream is known to have begun.
    asio::read_until(sock, buf, "data: ");
    // The first event is the role chunk, which is not counted as a delta, so this waits until some
    // text has gone out too. The check for an empty log keeps `rs[0]` valid.
    ASSERT_TRUE(svc->wait_until([](const auto& rs) { return !rs.empty() && rs[0].deltas_sent >= 1; }, kWait));
    sock.close();

    ASSERT_TRUE(svc->wait_until(
        [](const auto& rs) { return rs.at(0).state == StreamState::client_closed; }, kWait))
        << svc->requests().at(0).state;
    // The slow reply has 200 deltas, so fewer shows that the service stopped sending instead of
    // running to the end.
    EXPECT_LT(svc->requests().at(0).deltas_sent, 200u);
  }
}

TEST(FakeModelService, AnswersSeveralRequestsOnOneKeptAliveConnection) {
  auto svc = start_service();
  ASSERT_TRUE(svc);
  svc->set_script({.reply = "again"});
  asio::io_context io;
  boost::beast::tcp_stream stream(io);
  stream.connect({asio::ip::make_address("127.0.0.1"), svc->port()});
  // Shared by all the reads, because Beast may leave bytes here that lie beyond the response just
  // read.
  boost::beast::flat_buffer buf;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    http::request<http::string_body> req{http::verb::post, "/v1/chat/completions", 11};
    req.set(http::field::host, "x");
    req.set(http::field::content_type, "application/json");
    req.keep_alive(true);
    // The middle request is not streamed, so the connection has to carry a stream, a whole reply
    // and another stream in turn.
    req.body() = chat_body(i != 1);
    // Sets Content-Length from the body, so it must come after the body is assigned.
    req.prepare_payload();
    http::write(stream, req);
    http::response<http::string_body> res;
    // Returns only if the service marks where the reply ends, since the connection stays open. A
    // stream that relied on closing would fail here or on the next request.
    http::read(stream, buf, res);
    EXPECT_EQ(res.result_int(), 200u);
    EXPECT_TRUE(res.keep_alive());
  }
  EXPECT_EQ(svc->chat_requests().size(), 3u);
}

}  // namespace
}  // namespace vel::testing
