// The pure parts of the gateway commands: which method names the page may send and over which
// connection, the model-switch argument checks and read-back, and the probe's answer shapes.
#include <gtest/gtest.h>

#include <string>

#include "vel/connection/gateway_request.hpp"
#include "vel/connection/manager.hpp"
#include "vel/chat/model_switch.hpp"
#include "vel/connection/probe.hpp"

namespace vel::connection {
namespace {

using Json = nlohmann::json;
using chat::chat_message_text;
using chat::described_model_ref;
using chat::model_switch_error_text;
using chat::validate_model_ref;
using chat::validate_session_key;

// Joins n copies of a unit that may be several bytes long, so n counts units and not bytes: 512
// copies of a three-byte character make 1536 bytes but 512 characters. With n at 0 the result is
// empty.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(PageGatewayMethods, ListAndConnectionOfEachMethod) {
  // The reads go over the ordinary connection; the writes (channels.logout included, which the
  // gateway answers only with operator.admin) over the admin one.
  const std::vector<std::pair<std::string_view, bool>> expected = {
      {"status", false},          {"config.get", false},        {"models.list", false},
      {"sessions.describe", false}, {"agents.list", false},     {"agents.files.list", false},
      {"agents.files.get", false}, {"sessions.files.list", false}, {"sessions.files.get", false},
      {"agent.identity.get", false}, {"skills.status", false},  {"skills.bins", false},
      {"channels.status", false}, {"cron.list", false},         {"chat.history", false},
      {"logs.tail", false},       {"config.apply", true},       {"config.patch", true},
      {"agents.create", true},    {"agents.update", true},      {"agents.delete", true},
      {"agents.files.set", true}, {"channels.logout", true},    {"cron.add", true},
      {"cron.update", true},      {"cron.remove", true},        {"cron.run", true},
      {"skills.install", true},   {"skills.update", true},
  };
  auto listed = page_gateway_methods();
  // This has to stop the test on a mismatch, because the loop indexes the list by the positions of
  // the expected table and would read past the end of a shorter one.
  ASSERT_EQ(listed.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    // Position counts as well as content: a name added in the middle of the list shifts the later
    // ones, so the table must be changed at the same place.
    EXPECT_EQ(listed[i], expected[i].first);
    EXPECT_TRUE(is_page_gateway_method(expected[i].first));
    EXPECT_EQ(needs_admin_scope(expected[i].first), expected[i].second);
  }
  // update.run needs the admin connection but the page may not send it.
  EXPECT_TRUE(needs_admin_scope("update.run"));
}

TEST(PageGatewayMethods, NamesOutsideTheListAreRefused) {
  // Matching is exact. Case, blanks and a trailing newline matter, and neither a prefix such as
  // "config" nor a longer name such as "config.get.x" passes for "config.get".
  for (std::string_view name : {"Status", " status", "status ", "update.run", "chat.send", "chat.abort",
                                "sessions.patch", "", "config", "config.get.x", "status\n"}) {
    // Dumping through Json quotes the name and escapes its newline, so blanks and control
    // characters can be seen in a failure message.
    SCOPED_TRACE(Json(std::string(name)).dump());
    EXPECT_FALSE(is_page_gateway_method(name));
  }
}

TEST(ModelSwitchArguments, SessionKeyLimits) {
  struct Case {
    std::string key;
    bool ok;
  };
  // The limit counts characters, not bytes: 512 three-byte characters pass at 1536 bytes, while
  // 513 one-byte letters fail. A hex escape takes in every hex digit that follows it, so text
  // after one must not start with 0-9 or a-f; the "x" after \xA0 is fine.
  const std::vector<Case> cases = {
      {"agent:main:abc", true},
      {repeat("k", 512), true},
      {repeat("k", 513), false},
      {repeat("\xE4\xB8\xAD", 512), true},   // 512 characters of three bytes each
      {repeat("\xE4\xB8\xAD", 513), false},
      {"", false},
      {"   ", false},
      {"\xE3\x80\x80\t", false},            // only (Unicode) white space
      {"agent:main:a b", true},              // a blank inside is kept and accepted
      {" agent:main:x ", true},              // used untrimmed
      {"agent\x01", false},
      {"agent\x7F", false},
      {"agent\xC2\x85", false},              // U+0085 is a control character
      {"agent\xC2\xA0x", true},              // U+00A0 is not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Json(c.key).dump());
    auto r = validate_session_key(c.key);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) {
      // Every refusal gives this same text, whichever rule the key broke, and the key itself is
      // not repeated in it.
      EXPECT_EQ(r.error().display(), "internal error: invalid session key for model switch");
    }
  }
}

TEST(ModelSwitchArguments, ModelReferenceForm) {
  struct Case {
    std::string ref;
    bool ok;
  };
  // The limit of 512 characters covers the whole reference, slash included: "a/" plus 510 letters
  // is 512 and passes, one more is 513 and fails. Both sides of the first slash must be non-empty.
  // Unlike in a session key, a blank inside is refused.
  const std::vector<Case> cases = {
      {"velmora/glm-5.1", true},
      {"a/b/c", true},  // only the first "/" splits
      {"/x", false},
      {"x/", false},
      {"x", false},
      {"a b/c", false},
      {"a/b c", false},
      {"a/b\xE3\x80\x80", false},  // U+3000 ideographic space
      {"a/b\t", false},
      {"a/b\x1F", false},
      {"a/" + repeat("m", 510), true},
      {"a/" + repeat("m", 511), false},
      {"\xE4\xB8\xAD/" + repeat("\xE4\xB8\xAD", 510), true},
      {"\xE4\xB8\xAD/" + repeat("\xE4\xB8\xAD", 511), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Json(c.ref).dump());
    auto r = validate_model_ref(c.ref);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) {
      EXPECT_EQ(r.error().display(), "internal error: invalid provider/model reference for model switch");
    }
  }
}

TEST(ModelSwitchReadBack, WhatASessionShows) {
  struct Case {
    const char* name;
    Json reply;
    std::optional<std::string> shown;
  };
  // Each override key is looked up before its plain counterpart, and its presence decides, not its
  // value: a null modelOverride gives no model even though "model" holds "glm-5.1". The provider
  // is put in front only when it is non-empty text and the model has no slash of its own, so
  // "org/model" stays as it is. A missing provider still leaves the bare model name.
  const std::vector<Case> cases = {
      {"override pair", {{"session", {{"modelOverride", "glm-5.1"}, {"providerOverride", "velmora"}}}},
       "velmora/glm-5.1"},
      {"real gateway's keys", {{"session", {{"model", "glm-5.1"}, {"modelProvider", "velmora"}}}}, "velmora/glm-5.1"},
      {"whole reference, no provider", {{"session", {{"modelOverride", "velmora/glm-5.1"}}}}, "velmora/glm-5.1"},
      {"model with a slash stands alone",
       {{"session", {{"modelOverride", "org/model"}, {"providerOverride", "velmora"}}}}, "org/model"},
      {"override present but null hides model",
       {{"session", {{"modelOverride", nullptr}, {"model", "glm-5.1"}, {"modelProvider", "velmora"}}}}, std::nullopt},
      {"provider override null hides modelProvider",
       {{"session", {{"model", "glm-5.1"}, {"providerOverride", nullptr}, {"modelProvider", "velmora"}}}}, "glm-5.1"},
      {"empty provider", {{"session", {{"model", "glm-5.1"}, {"modelProvider", ""}}}}, "glm-5.1"},
      {"model not text", {{"session", {{"model", 5}, {"modelProvider", "velmora"}}}}, std::nullopt},
      {"no session", {{"ok", true}}, std::nullopt},
      {"session not an object", {{"session", "x"}}, std::nullopt},
      {"not an object", Json::array(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are optionals, so a case expecting nothing fails if an empty string comes back
    // instead.
    EXPECT_EQ(described_model_ref(c.reply), c.shown);
  }
}

TEST(ModelSwitchReadBack, ErrorEventText) {
  struct Case {
    const char* name;
    Json message;
    std::optional<std::string> error_message;
    std::string text;
  };
  // The sources are tried in order: the message's "error", its "message", the top-level
  // errorMessage, then a fixed text. A value that is not text is passed over, as the 3 is in
  // favour of "other", and an empty errorMessage counts as none. A message that is itself a string
  // is not used.
  const std::vector<Case> cases = {
      {"message.error", {{"error", "bad model"}, {"message", "other"}}, "top", "bad model"},
      {"message.message", {{"error", 3}, {"message", "other"}}, "top", "other"},
      {"top-level errorMessage", {{"role", "assistant"}}, "provider refused", "provider refused"},
      {"message is text", "plain", std::nullopt, "model switch command failed"},
      {"nothing", nullptr, std::nullopt, "model switch command failed"},
      {"empty errorMessage", nullptr, "", "model switch command failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(model_switch_error_text(c.message, c.error_message), c.text);
  }
}

TEST(ModelSwitchReadBack, ReplyText) {
  Json reply = {{"role", "assistant"},
                {"content", Json::array({{{"type", "text"}, {"text", "Model \"x\" "}},
                                         {{"type", "thinking"}, {"thinking", "hidden"}},
                                         {{"type", "text"}, {"text", "is not allowed."}}})}};
  // Text parts are joined in order with nothing between them; the blank before "is" comes from the
  // end of the first part. The thinking part is left out.
  EXPECT_EQ(chat_message_text(reply), "Model \"x\" is not allowed.");
  // Parentheses matter here, since braces around a single value can make nlohmann build a
  // one-element array instead of a string.
  EXPECT_EQ(chat_message_text(Json("plain")), "plain");
  EXPECT_EQ(chat_message_text(Json{{"content", "as text"}}), "as text");
  // A null message gives empty text, not an exception.
  EXPECT_EQ(chat_message_text(nullptr), "");
}

TEST(GatewayProbeValue, ServerNameAndShapes) {
  EXPECT_EQ(probe_server_name(Json{{"version", "2026.7.1"}, {"connId", "c"}}), "2026.7.1");
  EXPECT_EQ(probe_server_name(Json{{"name", "gw"}, {"version", "1"}}), "gw");
  // A "name" that is present but null still hides the version; the version is used only when there
  // is no "name" key.
  EXPECT_EQ(probe_server_name(Json{{"name", nullptr}, {"version", "1"}}), std::nullopt);
  EXPECT_EQ(probe_server_name(Json{{"version", 4}}), std::nullopt);
  EXPECT_EQ(probe_server_name(nullptr), std::nullopt);

  GatewayProbe connected{.state = GatewayProbe::State::Connected, .url = "ws://h:1", .paired = true,
                         .server_name = "2026.7.1", .protocol = 4};
  // Comparing the dumped string fixes the key order too. A plain nlohmann::json object sorts its
  // keys and would put "paired" first.
  EXPECT_EQ(connected.to_json().dump(),
            R"({"state":"connected","url":"ws://h:1","paired":true,"server_name":"2026.7.1","protocol":4})");
  // The same probe is reused to show that a missing server name is written as null and its key is
  // kept.
  connected.server_name.reset();
  connected.paired = false;
  EXPECT_EQ(connected.to_json().dump(),
            R"({"state":"connected","url":"ws://h:1","paired":false,"server_name":null,"protocol":4})");
  // Outside the connected state only state, url and error are written; the pairing, server name
  // and protocol keys are left out, not set to null.
  GatewayProbe refused{.state = GatewayProbe::State::ReachableNeedsPairing, .url = "u", .error = "connect rejected: x"};
  EXPECT_EQ(refused.to_json().dump(), R"({"state":"reachable_needs_pairing","url":"u","error":"connect rejected: x"})");
  GatewayProbe down{.state = GatewayProbe::State::Unreachable, .url = "u", .error = "probe timed out after 5s"};
  EXPECT_EQ(down.to_json().dump(), R"({"state":"unreachable","url":"u","error":"probe timed out after 5s"})");
}

}  // namespace
}  // namespace vel::connection
