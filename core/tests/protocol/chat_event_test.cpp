#include "vel/protocol/chat_event.hpp"

#include <gtest/gtest.h>

#include "vel/protocol/frame.hpp"

namespace vel::protocol {
namespace {

using Json = nlohmann::json;

// A tiny builder: the event with the three required fields, the rest at their defaults.
ChatEvent ev(ChatEventState state, std::string run = "r", std::string session = "s") {
  ChatEvent e;
  e.run_id = std::move(run);
  e.session_key = std::move(session);
  e.state = state;
  return e;
}

template <class F>
ChatEvent with(ChatEvent e, F f) {
  f(e);
  return e;
}

constexpr auto Delta = ChatEventState::Delta;
constexpr auto Final = ChatEventState::Final;

struct ReadCase {
  std::string name;
  std::string payload;              // JSON text of the payload
  std::optional<ChatPayload> read;  // expected result, or nothing when an error is expected
  std::string error;                // exact display text of the error
};

TEST(ChatPayloadFromJson, Table) {
  const std::string prefix = "internal error: json: ";
  const ReadCase cases[] = {
      {"only the required keys", R"({"runId":"r","sessionKey":"s","state":"delta"})", ev(Delta), ""},
      {"what the gateway sends on a delta",
       R"({"runId":"r1","sessionKey":"agent:main:x","agentId":"main","seq":3,"state":"delta","deltaText":"lo",)"
       R"("message":{"role":"assistant","content":[{"type":"text","text":"Hello"}]}})",
       with(ev(Delta, "r1", "agent:main:x"),
            [](ChatEvent& e) {
              e.delta_text = "lo";
              e.seq = 3;
              e.message = Json::parse(R"({"content":[{"text":"Hello","type":"text"}],"role":"assistant"})");
            }),
       ""},
      {"all seven keys", R"({"runId":"r","sessionKey":"s","state":"final","deltaText":"","message":"m","usage":{"in":1},"seq":18446744073709551615})",
       with(ev(Final),
            [](ChatEvent& e) {
              e.message = "m";
              e.usage = Json{{"in", 1}};
              e.seq = 18446744073709551615ull;
            }),
       ""},
      {"null message and usage", R"({"runId":"r","sessionKey":"s","state":"aborted","message":null,"usage":null})",
       ev(ChatEventState::Aborted), ""},
      {"an error text under another name is dropped",
       R"({"runId":"r","sessionKey":"s","state":"error","error":"boom","stopReason":"x","spawnedBy":null})",
       ev(ChatEventState::Error), ""},
      // The state.
      {"state as a map", R"({"runId":"r","sessionKey":"s","state":{"final":null}})", ev(Final), ""},
      {"state in upper case", R"({"runId":"r","sessionKey":"s","state":"Final"})", std::nullopt,
       prefix + "field `state`: unknown variant `Final`, expected one of `delta`, `final`, `error`, `aborted`, `status`"},
      {"state as a map of two", R"({"runId":"r","sessionKey":"s","state":{"final":null,"error":null}})", std::nullopt,
       prefix + "field `state`: invalid length 2, expected a map with one state name"},
      {"state as an empty map", R"({"runId":"r","sessionKey":"s","state":{}})", std::nullopt,
       prefix + "field `state`: invalid length 0, expected a map with one state name"},
      {"state as a map with a value", R"({"runId":"r","sessionKey":"s","state":{"final":1}})", std::nullopt,
       prefix + "field `state`: invalid type: integer `1`, expected unit (null)"},
      {"state as a map of an unknown name", R"({"runId":"r","sessionKey":"s","state":{"done":null}})", std::nullopt,
       prefix + "field `state`: unknown variant `done`, expected one of `delta`, `final`, `error`, `aborted`, `status`"},
      {"state null", R"({"runId":"r","sessionKey":"s","state":null})", std::nullopt,
       prefix + "field `state`: invalid type: null, expected a state name"},
      {"no state", R"({"runId":"r","sessionKey":"s"})", std::nullopt, prefix + "missing field `state`"},
      // Types.
      {"null deltaText", R"({"runId":"r","sessionKey":"s","state":"delta","deltaText":null})", std::nullopt,
       prefix + "field `deltaText`: invalid type: null, expected a string"},
      {"negative seq", R"({"runId":"r","sessionKey":"s","state":"delta","seq":-1})", std::nullopt,
       prefix + "field `seq`: invalid value: integer `-1`, expected u64"},
      {"fractional seq", R"({"runId":"r","sessionKey":"s","state":"delta","seq":1.5})", std::nullopt,
       prefix + "field `seq`: invalid type: floating point `1.5`, expected u64"},
      {"seq written with a fraction", R"({"runId":"r","sessionKey":"s","state":"delta","seq":2.0})", std::nullopt,
       prefix + "field `seq`: invalid type: floating point `2.0`, expected u64"},
      {"seq past 64 bits", R"({"runId":"r","sessionKey":"s","state":"delta","seq":18446744073709551616})",
       std::nullopt, prefix + "field `seq`: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"null seq", R"({"runId":"r","sessionKey":"s","state":"delta","seq":null})", std::nullopt,
       prefix + "field `seq`: invalid type: null, expected u64"},
      {"runId not a string", R"({"runId":7,"sessionKey":"s","state":"delta"})", std::nullopt,
       prefix + "field `runId`: invalid type: integer `7`, expected a string"},
      {"no sessionKey", R"({"runId":"r","state":"delta"})", std::nullopt, prefix + "missing field `sessionKey`"},
      // The positional form.
      {"array of three", R"(["r","s","delta"])", ev(Delta), ""},
      {"array of seven", R"(["r","s","final","t",null,{"x":1},9])",
       with(ev(Final),
            [](ChatEvent& e) {
              e.delta_text = "t";
              e.usage = Json{{"x", 1}};
              e.seq = 9;
            }),
       ""},
      {"array of two", R"(["r","s"])", std::nullopt, prefix + "invalid length 2, expected 3 to 7 elements"},
      {"array of eight", R"(["r","s","delta","",null,null,0,true])", std::nullopt,
       prefix + "invalid length 8, expected 3 to 7 elements"},
      {"array with a null deltaText", R"(["r","s","delta",null])", std::nullopt,
       prefix + "field `deltaText`: invalid type: null, expected a string"},
      // Other payloads.
      {"string", R"("delta")", std::nullopt, prefix + "invalid type: string \"delta\", expected a chat event (object or array)"},
      {"number", "5", std::nullopt, prefix + "invalid type: integer `5`, expected a chat event (object or array)"},
      {"boolean", "true", std::nullopt, prefix + "invalid type: boolean `true`, expected a chat event (object or array)"},
      {"null", "null", std::nullopt, prefix + "invalid type: null, expected a chat event (object or array)"},
      // Status notes are recognised, whatever else they carry.
      {"status", R"({"runId":"r","sessionKey":"s","state":"status","phase":"tool","seq":-1,"deltaText":null})",
       ChatStatus{"r", "s", "tool"}, ""},
      {"status without phase", R"({"runId":"r","sessionKey":"s","state":{"status":null}})", ChatStatus{"r", "s", ""}, ""},
      {"status with a phase that is not text", R"({"runId":"r","sessionKey":"s","state":"status","phase":{"a":1}})",
       ChatStatus{"r", "s", ""}, ""},
      {"status as an array", R"(["r","s","status"])", ChatStatus{"r", "s", ""}, ""},
      {"status without runId", R"({"sessionKey":"s","state":"status"})", std::nullopt, prefix + "missing field `runId`"},
      // replace and errorMessage never make an event unreadable.
      {"replace", R"({"runId":"r","sessionKey":"s","state":"delta","deltaText":"new","replace":true})",
       with(ev(Delta),
            [](ChatEvent& e) {
              e.delta_text = "new";
              e.replace = true;
            }),
       ""},
      {"replace false", R"({"runId":"r","sessionKey":"s","state":"delta","replace":false})", ev(Delta), ""},
      {"replace not a boolean", R"({"runId":"r","sessionKey":"s","state":"delta","replace":"true"})", ev(Delta), ""},
      {"errorMessage", R"({"runId":"r","sessionKey":"s","state":"error","errorMessage":"HTTP 500","message":"x"})",
       with(ev(ChatEventState::Error),
            [](ChatEvent& e) {
              e.error_message = "HTTP 500";
              e.message = "x";
            }),
       ""},
      {"errorMessage not a string", R"({"runId":"r","sessionKey":"s","state":"error","errorMessage":{"m":1}})",
       ev(ChatEventState::Error), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = chat_payload_from_json(Json::parse(c.payload));
    if (c.read) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, *c.read);
    } else {
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error().display(), c.error);
    }
  }
}

TEST(ChatPayloadFromJson, KeyRepeatedByTheGatewayCountsWithItsLastValue) {
  auto frame = parse_frame(
      R"({"type":"event","event":"chat","payload":{"runId":"r","sessionKey":"s","state":"delta","seq":1,"seq":2,"state":"final"}})");
  ASSERT_TRUE(frame) << frame.error();
  auto r = chat_payload_from_json(std::move(*std::get<Event>(*frame).payload));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, ChatPayload(with(ev(Final), [](ChatEvent& e) { e.seq = 2; })));
}

TEST(ChatEventToJson, PagePayloads) {
  const struct {
    std::string name;
    ChatEvent event;
    std::string text;
  } cases[] = {
      {"defaults: all seven keys", ev(Delta),
       R"({"runId":"r","sessionKey":"s","state":"delta","deltaText":"","message":null,"usage":null,"seq":0})"},
      {"values keep sorted keys",
       with(ev(Final),
            [](ChatEvent& e) {
              e.message = Json::parse(R"({"role":"assistant","content":[{"type":"text","text":"hi"}]})");
              e.usage = Json{{"output", 2}, {"input", 1}};
              e.seq = 18446744073709551615ull;
            }),
       R"({"runId":"r","sessionKey":"s","state":"final","deltaText":"","message":{"content":[{"text":"hi","type":"text"}],"role":"assistant"},"usage":{"input":1,"output":2},"seq":18446744073709551615})"},
      {"replace goes last, only when true", with(ev(Delta), [](ChatEvent& e) { e.delta_text = "x"; e.replace = true; }),
       R"({"runId":"r","sessionKey":"s","state":"delta","deltaText":"x","message":null,"usage":null,"seq":0,"replace":true})"},
      {"errorMessage after that",
       with(ev(ChatEventState::Error),
            [](ChatEvent& e) {
              e.error_message = "model \"x\" failed";
              e.replace = true;
            }),
       R"({"runId":"r","sessionKey":"s","state":"error","deltaText":"","message":null,"usage":null,"seq":0,"replace":true,"errorMessage":"model \"x\" failed"})"},
      {"aborted", ev(ChatEventState::Aborted, "a", "b"),
       R"({"runId":"a","sessionKey":"b","state":"aborted","deltaText":"","message":null,"usage":null,"seq":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto j = c.event.to_json();
    EXPECT_EQ(j.dump(), c.text);
    // The page payload reads back as the same event.
    auto back = chat_payload_from_json(Json::parse(c.text));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, ChatPayload(c.event));
  }
}

TEST(ThinkingEventToJson, SnakeCaseKeysInOrder) {
  ThinkingEvent t{"run-1", "agent:main:x", "Let me think \"hard\"\n"};
  EXPECT_EQ(t.to_json().dump(), R"({"run_id":"run-1","session_key":"agent:main:x","text":"Let me think \"hard\"\n"})");
}

TEST(ChatEventState, NamesAndEnds) {
  const struct {
    ChatEventState s;
    std::string_view name;
    bool ends;
  } cases[] = {{Delta, "delta", false}, {Final, "final", true}, {ChatEventState::Error, "error", true},
               {ChatEventState::Aborted, "aborted", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_string(c.s), c.name);
    EXPECT_EQ(is_terminal(c.s), c.ends);
  }
}

}  // namespace
}  // namespace vel::protocol
