// The proposal turn against a scripted gateway (every request answered by the test, every
// request recorded) and the real conversational-cron state of a core on a scratch folder: the
// parser run and its clean-up, reading the parser's reply, the confirmation table, the context
// the parser gets, what the state holds after each outcome, and cancelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vel/ccron/interpret.hpp"
#include "vel/ccron/parser_run.hpp"
#include "vel/ccron/pending.hpp"
#include "vel/ccron/propose.hpp"
#include "vel/ccron/state.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/support.hpp"

namespace vel::ccron {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// A gateway whose every method the test answers; unscripted methods fail.
class ScriptedGateway {
 public:
  using Handler = std::function<Result<Json>(const Json& params)>;
  struct Call {
    std::string method;
    Json params;
  };

  void on(const std::string& method, Handler handler) { handlers_[method] = std::move(handler); }
  void reply(const std::string& method, Json payload) {
    on(method, [payload](const Json&) -> Result<Json> { return payload; });
  }
  // agent.wait answers these statuses in turn (a JSON value each: {"status": ...}).
  void wait_replies(std::vector<Json> replies) {
    auto queue = std::make_shared<std::deque<Json>>(replies.begin(), replies.end());
    on("agent.wait", [queue](const Json&) -> Result<Json> {
      if (queue->empty()) return fail(CoreError::internal("no more waits scripted"));
      Json next = queue->front();
      queue->pop_front();
      return next;
    });
  }
  // chat.history answers with the assistant texts in turn (the last one again when they run out).
  void parser_replies(std::vector<std::string> texts) {
    auto queue = std::make_shared<std::deque<std::string>>(texts.begin(), texts.end());
    on("chat.history", [queue](const Json&) -> Result<Json> {
      std::string text = queue->front();
      if (queue->size() > 1) queue->pop_front();
      return Json{{"messages", Json::array({{{"role", "user"}, {"content", "prompt"}},
                                            {{"role", "assistant"}, {"content", text}}})}};
    });
  }

  cron::CronContext context(CoreClient client) {
    GatewayCall call = [this](std::string method, Json params) {
      return answer(std::move(method), std::move(params));
    };
    return cron::CronContext{client, call, call, [] { return std::int64_t{1'800'000'000'000}; }};
  }

  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.method);
    return out;
  }
  const Call* first(const std::string& method) const {
    for (const Call& c : calls)
      if (c.method == method) return &c;
    return nullptr;
  }

  std::vector<Call> calls;

 private:
  asio::awaitable<Result<Json>> answer(std::string method, Json params) {
    calls.push_back({method, params});
    auto it = handlers_.find(method);
    if (it == handlers_.end()) co_return fail(CoreError::internal("unscripted method " + method));
    co_return it->second(params);
  }
  std::map<std::string, Handler> handlers_;
};

struct CoreOnScratch {
  CoreOnScratch() {
    auto c = core_client_new({"http://127.0.0.1:9", "ws://127.0.0.1:9", home.path() / "data", "en-US"});
    if (!c) throw std::runtime_error(c.error().display());
    client.emplace(std::move(*c));
  }
  vel::testing::TempDir home;
  vel::testing::ScopedEnv home_env{"HOME", home.path().c_str()};
  vel::testing::ScopedEnv state_env{"OPENCLAW_STATE_DIR", (home.path() / "state").c_str()};
  platform::ScopedCredentialStore scoped_store{std::make_shared<platform::MemoryCredentialStore>()};
  std::optional<CoreClient> client;
};

template <class T>
T run_now(std::function<asio::awaitable<T>()> make) {
  std::optional<T> out;
  vel::testing::run_coro([&]() -> asio::awaitable<void> { out.emplace(co_await make()); });
  return std::move(*out);
}

std::string shown(const auto& r) { return r ? std::string("ok") : r.error().display(); }

// ---- the parser run --------------------------------------------------------------------------

class ParserRun : public ::testing::Test {
 protected:
  Result<std::string> run(ScriptedGateway& gw) {
    const cron::CronContext ctx = gw.context(*core_.client);
    return run_now<Result<std::string>>([&]() { return run_cron_parser(ctx, "PROMPT"); });
  }
  CoreOnScratch core_;
};

TEST_F(ParserRun, WaitsReadsAndCleansUpByWhatTheGatewayAnswers) {
  struct Case {
    const char* name;
    std::vector<Json> waits;
    std::string want;                  // the reply text, or the error's display text
    std::vector<std::string> methods;  // every request, in order
  };
  const std::vector<std::string> full = {"agent", "agent.wait", "chat.history", "sessions.patch", "sessions.delete"};
  const auto with = [](std::vector<std::string> middle) {
    std::vector<std::string> m{"agent"};
    m.insert(m.end(), middle.begin(), middle.end());
    m.insert(m.end(), {"sessions.patch", "sessions.delete"});
    return m;
  };
  const std::vector<Case> cases = {
      {"ok at once", {{{"status", "ok"}}}, "{\"kind\":\"not_cron\"}", full},
      {"timeout, timeout, ok",
       {{{"status", "timeout"}}, {{"status", "timeout"}}, {{"status", "completed"}}},
       "{\"kind\":\"not_cron\"}",
       with({"agent.wait", "agent.wait", "agent.wait", "chat.history"})},
      // Still queued counts like a time-out.
      {"pending, then succeeded", {{{"status", "pending"}}, {{"status", "succeeded"}}}, "{\"kind\":\"not_cron\"}",
       with({"agent.wait", "agent.wait", "chat.history"})},
      // A run still going after the last wait is stopped before its session goes.
      {"three time-outs", {{{"status", "timeout"}}, {{"status", "timeout"}}, {{"status", "timeout"}}},
       "internal error: Cron proposal parser timed out",
       with({"agent.wait", "agent.wait", "agent.wait", "chat.abort"})},
      {"failed with its error", {{{"status", "failed"}, {"error", "model exploded"}}}, "internal error: model exploded",
       with({"agent.wait"})},
      {"error without a text", {{{"status", "error"}, {"error", 5}}}, "internal error: Cron proposal parser timed out",
       with({"agent.wait"})},
      {"running", {{{"status", "running"}}}, "internal error: unexpected parser status: Some(\"running\")",
       with({"agent.wait"})},
      {"escaped status", {{{"status", "a\"b\\c\n"}}}, "internal error: unexpected parser status: Some(\"a\\\"b\\\\c\\n\")",
       with({"agent.wait"})},
      {"no status", {Json::object()}, "internal error: unexpected parser status: None", with({"agent.wait"})},
      {"status not a text", {{{"status", 1}}}, "internal error: unexpected parser status: None", with({"agent.wait"})},
  };
  for (const Case& c : cases) {
    ScriptedGateway gw;
    gw.reply("agent", {{"runId", "run-1"}});
    gw.wait_replies(c.waits);
    gw.parser_replies({"{\"kind\":\"not_cron\"}"});
    gw.reply("sessions.patch", {{"ok", true}});
    gw.reply("sessions.delete", {{"ok", true}});
    auto text = run(gw);
    EXPECT_EQ(text ? *text : text.error().display(), c.want) << c.name;
    EXPECT_EQ(gw.methods(), c.methods) << c.name;
  }
}

TEST_F(ParserRun, SendsItsOneShotTurnInASessionOfItsOwnAndDiscardsIt) {
  std::vector<std::string> keys;
  for (int i = 0; i < 2; ++i) {
    ScriptedGateway gw;
    gw.reply("agent", {{"runId", "  r1  "}});
    gw.wait_replies({{{"status", "ok"}}});
    gw.parser_replies({"  {\"kind\":\"not_cron\"}\n"});
    gw.reply("sessions.patch", {{"ok", true}});
    gw.reply("sessions.delete", {{"ok", true}});
    auto text = run(gw);
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_EQ(*text, "  {\"kind\":\"not_cron\"}\n");  // as the parser wrote it
    const Json& agent = gw.first("agent")->params;
    const std::string key = agent["sessionKey"];
    ASSERT_TRUE(key.starts_with(kParserSessionPrefix)) << key;
    EXPECT_EQ(key.substr(kParserSessionPrefix.size()), agent["idempotencyKey"]);
    Json fixed = agent;
    fixed.erase("sessionKey");
    fixed.erase("idempotencyKey");
    EXPECT_EQ(fixed, Json::parse(R"({"message":"PROMPT","agentId":"main","deliver":false,"modelRun":true,
        "promptMode":"none","disableMessageTool":true,"thinking":"off","timeout":60})"));
    EXPECT_EQ(gw.first("agent.wait")->params, Json::parse(R"({"runId":"  r1  ","timeoutMs":25000})"));
    EXPECT_EQ(gw.first("chat.history")->params, (Json{{"sessionKey", key}, {"limit", 8}}));
    EXPECT_EQ(gw.first("sessions.patch")->params, (Json{{"key", key}, {"archived", true}}));
    EXPECT_EQ(gw.first("sessions.delete")->params, (Json{{"key", key}, {"archivedOnly", true}, {"deleteTranscript", true}}));
    keys.push_back(key);
  }
  EXPECT_NE(keys[0], keys[1]);
}

TEST_F(ParserRun, ARunStillGoingAfterItsWaitsIsAborted) {
  struct Case {
    const char* name;
    bool abort_answers;
    int archive_refusals;  // while the run winds down
    std::vector<std::string> cleanup;
  };
  const std::vector<Case> cases = {
      {"aborted, archived at once", true, 0, {"sessions.patch", "sessions.delete"}},
      {"abort refused: the session still goes", false, 0, {"sessions.patch", "sessions.delete"}},
      {"archived once the run has wound down", true, 2,
       {"sessions.patch", "sessions.patch", "sessions.patch", "sessions.delete"}},
  };
  const auto refusing_archive = [](ScriptedGateway& gw, int refusals) {
    auto left = std::make_shared<int>(refusals);
    gw.on("sessions.patch", [left](const Json&) -> Result<Json> {
      if ((*left)-- > 0)
        return fail(CoreError::request_refused(
            {{"code", "INVALID_REQUEST"}, {"message", "Cannot archive a session with an active run."}}));
      return Json{{"ok", true}};
    });
  };
  const auto stalled = [](ScriptedGateway& gw) {
    gw.reply("agent", {{"runId", "run-7"}});
    gw.wait_replies({{{"status", "pending"}}, {{"status", "timeout"}}, {{"status", "timeout"}}});
    gw.reply("sessions.delete", {{"ok", true}});
  };
  const std::vector<std::string> waited{"agent", "agent.wait", "agent.wait", "agent.wait", "chat.abort"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedGateway gw;
    stalled(gw);
    if (c.abort_answers) gw.reply("chat.abort", {{"ok", true}, {"aborted", true}, {"runIds", {"run-7"}}});
    refusing_archive(gw, c.archive_refusals);
    EXPECT_EQ(shown(run(gw)), "internal error: Cron proposal parser timed out");
    std::vector<std::string> expected = waited;
    expected.insert(expected.end(), c.cleanup.begin(), c.cleanup.end());
    EXPECT_EQ(gw.methods(), expected);
    const std::string key = gw.first("agent")->params["sessionKey"];
    EXPECT_EQ(gw.first("chat.abort")->params, (Json{{"sessionKey", key}, {"runId", "run-7"}}));
  }

  // A run that never winds down: the archive is tried while the settle limit lasts, and the
  // session stays.
  ScriptedGateway gw;
  stalled(gw);
  refusing_archive(gw, 1'000);
  const cron::CronContext ctx = gw.context(*core_.client);
  const auto started = std::chrono::steady_clock::now();
  auto text = run_now<Result<std::string>>([&]() {
    return run_cron_parser(ctx, "PROMPT", ParserRunOptions{.settle_limit = std::chrono::milliseconds(300)});
  });
  EXPECT_EQ(shown(text), "internal error: Cron proposal parser timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  const auto methods = gw.methods();
  EXPECT_EQ(std::vector<std::string>(methods.begin(), methods.begin() + 5), waited);
  EXPECT_GE(std::count(methods.begin(), methods.end(), "sessions.patch"), 1);
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "sessions.delete"), 0);
}

TEST_F(ParserRun, FailuresAroundTheTurn) {
  const auto base = [] {
    ScriptedGateway gw;
    gw.reply("agent", {{"runId", "run-1"}});
    gw.wait_replies({{{"status", "ok"}}});
    gw.parser_replies({"{}"});
    gw.reply("sessions.patch", {{"ok", true}});
    gw.reply("sessions.delete", {{"ok", true}});
    return gw;
  };
  struct Case {
    const char* name;
    std::function<void(ScriptedGateway&)> change;
    std::string want;
    std::vector<std::string> methods;
  };
  const std::vector<Case> cases = {
      {"agent refused", [](ScriptedGateway& gw) { gw.on("agent", [](const Json&) -> Result<Json> { return fail(CoreError::internal("refused")); }); },
       "internal error: refused", {"agent"}},
      // Once the turn has started, its session is discarded on every way out.
      {"blank run id", [](ScriptedGateway& gw) { gw.reply("agent", {{"runId", "  "}}); },
       "internal error: Cron proposal parser did not return a run id", {"agent", "sessions.patch", "sessions.delete"}},
      {"numeric run id", [](ScriptedGateway& gw) { gw.reply("agent", {{"runId", 7}}); },
       "internal error: Cron proposal parser did not return a run id", {"agent", "sessions.patch", "sessions.delete"}},
      {"wait request fails", [](ScriptedGateway& gw) { gw.wait_replies({}); },
       "internal error: no more waits scripted", {"agent", "agent.wait", "sessions.patch", "sessions.delete"}},
      // A wait that got no answer in time leaves the run going: it is stopped.
      {"wait request times out",
       [](ScriptedGateway& gw) {
         gw.on("agent.wait", [](const Json&) -> Result<Json> {
           return fail(CoreError::backend_unreachable("agent.wait timed out after 30s"));
         });
       },
       "backend unreachable: agent.wait timed out after 30s",
       {"agent", "agent.wait", "chat.abort", "sessions.patch", "sessions.delete"}},
      {"history request fails",
       [](ScriptedGateway& gw) { gw.on("chat.history", [](const Json&) -> Result<Json> { return fail(CoreError::internal("history gone")); }); },
       "internal error: history gone", {"agent", "agent.wait", "chat.history", "sessions.patch", "sessions.delete"}},
      {"no assistant text four times", [](ScriptedGateway& gw) { gw.parser_replies({"   "}); },
       "internal error: Cron proposal parser returned no assistant response",
       {"agent", "agent.wait", "chat.history", "chat.history", "chat.history", "chat.history", "sessions.patch",
        "sessions.delete"}},
      // A failed archive skips the delete and changes nothing else.
      {"archive fails", [](ScriptedGateway& gw) { gw.on("sessions.patch", [](const Json&) -> Result<Json> { return fail(CoreError::internal("no")); }); },
       "ok", {"agent", "agent.wait", "chat.history", "sessions.patch"}},
  };
  for (const Case& c : cases) {
    ScriptedGateway gw = base();
    c.change(gw);
    auto text = run(gw);
    EXPECT_EQ(text ? std::string("ok") : text.error().display(), c.want) << c.name;
    EXPECT_EQ(gw.methods(), c.methods) << c.name;
  }
}

TEST(ParserReplyText, TheNewestAssistantMessageDecides) {
  struct Case {
    const char* name;
    Json history;
    std::optional<std::string> want;
  };
  const auto msgs = [](Json list) { return Json{{"messages", std::move(list)}}; };
  const std::vector<Case> cases = {
      {"text content", msgs({{{"role", "assistant"}, {"content", " hi "}}}), " hi "},
      {"items joined", msgs({{{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", "{"}}, {{"type", "image"}, {"text", "x"}}, {{"type", "output_text"}, {"text", "}"}}}}}}),
       "{\n}"},
      {"newest blank, older text", msgs({{{"role", "assistant"}, {"content", "old"}}, {{"role", "assistant"}, {"content", "  "}}}),
       std::nullopt},
      {"users skipped", msgs({{{"role", "assistant"}, {"content", "a"}}, {{"role", "user"}, {"content", "u"}}, {{"content", "no role"}}}), "a"},
      {"empty items skipped", msgs({{{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", ""}}, {{"type", "text"}, {"text", "b"}}}}}}), "b"},
      {"blank items", msgs({{{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", " "}}}}}}), std::nullopt},
      {"no messages array", Json{{"messages", "x"}}, std::nullopt},
      {"content of another type", msgs({{{"role", "assistant"}, {"content", 5}}}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(latest_assistant_text(c.history), c.want) << c.name;
}

// ---- reading the parser's reply ------------------------------------------------------------

Json agents_main() { return Json::parse(R"({"defaultId":"main","agents":[{"id":"main"},{"id":"writer"}]})"); }

Json live_jobs() {
  return Json::parse(R"({"jobs":[
    {"id":"j1","name":"Daily report","enabled":true,"agentId":"writer","schedule":{"kind":"every","everyMs":120000}},
    {"id":"j2","name":"Backup","enabled":false,"schedule":{"kind":"webhook"}},
    {"id":"j3","name":"No state","schedule":{"kind":"cron","expr":"0 9 * * *"}},
    {"id":"j4","name":"Weekly","enabled":true,"schedule":{"kind":"cron","expr":"0 9 * * 1"}}]})");
}

// A channels.status reply as a configured gateway gives it, with the kinds of values that must
// never reach the parser.
Json channels_status() {
  return Json::parse(R"({"channelOrder":["telegram","feishu"],
    "channelLabels":{"telegram":"Telegram","feishu":"Feishu"},
    "channelAccounts":{
      "telegram":[{"accountId":"default","configured":true,"enabled":true,"running":true,
                   "webhookUrl":"https://hooks.example.com/t?token=SECRET1","tokenSource":"config","botToken":"SECRET2"}],
      "feishu":[{"accountId":"ops","configured":true,"enabled":true,"linked":true,"running":false,"connected":true,
                 "baseUrl":"https://open.example.com/SECRET3","allowFrom":["SECRET4"],"cliPath":"/home/u/SECRET5",
                 "dbPath":"/home/u/SECRET6.db","appSecret":"SECRET7"}],
      "slack":[{"accountId":"w","enabled":"yes","signingSecret":"SECRET8"}]},
    "channels":{"telegram":{"configured":true,"webhookUrl":"https://hooks.example.com/t?token=SECRET9"}}})");
}

TEST(ParserReply, TheTextMustBeOneEnvelopeInBraces) {
  struct Case {
    std::string text;
    std::string want;  // the kind read, or the error's display text
  };
  const std::vector<Case> cases = {
      {"  \n{\"kind\":\"not_cron\"}\n ", "not_cron"},
      {"{\"extra\":1,\"kind\":\"not_cron\"}", "not_cron"},
      {"{\"message\":\"Which time?\",\"kind\":\"clarification\"}", "clarification"},
      {"```json\n{\"kind\":\"not_cron\"}\n```", "internal error: Cron proposal parser returned non-JSON output"},
      {"Sure! {\"kind\":\"not_cron\"}", "internal error: Cron proposal parser returned non-JSON output"},
      {"{\"kind\":\"not_cron\"} {\"kind\":\"not_cron\"}", "internal error: Cron proposal parser returned invalid JSON: "},
      {"{\"kind\":\"other\"}", "internal error: Cron proposal parser returned invalid JSON: "},
      {"{\"message\":\"x\"}", "internal error: Cron proposal parser returned invalid JSON: "},
  };
  for (const Case& c : cases) {
    auto envelope = parse_parser_reply(c.text);
    std::string got = envelope ? std::string(std::visit(
                                     [](const auto& v) -> const char* {
                                       using V = std::decay_t<decltype(v)>;
                                       if constexpr (std::is_same_v<V, ParserEnvelope::NotCron>) return "not_cron";
                                       else if constexpr (std::is_same_v<V, ParserEnvelope::Clarification>) return "clarification";
                                       else if constexpr (std::is_same_v<V, ParserEnvelope::Selection>) return "selection";
                                       else return "proposal";
                                     },
                                     envelope->value))
                               : envelope.error().display();
    if (c.want.ends_with(": ")) EXPECT_TRUE(got.starts_with(c.want) && got.size() > c.want.size()) << c.text << " -> " << got;
    else EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(ParserReply, SelectionCandidatesComeFromTheLiveJobs) {
  const auto select = [](Json candidates, Json jobs = live_jobs()) {
    Json envelope{{"kind", "selection"}, {"message", " Which one? "}, {"candidates", std::move(candidates)}};
    auto read = parse_parser_reply(envelope.dump());
    if (!read) return read.error().display();
    auto outcome = interpret_parser_envelope(*read, agents_main(), channels_status(), jobs);
    if (!outcome) return outcome.error().display();
    const auto& s = std::get<ParserOutcome::Selection>(outcome->value);
    return s.dialog_text;
  };
  const auto cand = [](std::string id, std::string summary = "parser's summary") {
    return Json{{"jobId", id}, {"name", "parser's name"}, {"enabled", false}, {"scheduleSummary", summary}, {"agentId", "x"}};
  };
  // Name, state and agent are the gateway's; the summary too where the schedule has a rule.
  EXPECT_EQ(select({cand(" j1 "), cand("j2"), cand("j4")}),
            R"({"candidates":[{"agentId":"writer","enabled":true,"jobId":"j1","name":"Daily report","scheduleSummary":"每 2 分钟"},)"
            R"({"agentId":"main","enabled":false,"jobId":"j2","name":"Backup","scheduleSummary":"parser's summary"},)"
            R"({"agentId":"main","enabled":true,"jobId":"j4","name":"Weekly","scheduleSummary":"每周一 09:00"}],"message":"Which one?"})");
  EXPECT_EQ(select({cand("j1"), cand(" j1")}), "internal error: duplicate Cron task candidate 'j1'");
  EXPECT_EQ(select({cand("j1"), cand("gone")}), "internal error: Cron task 'gone' no longer exists");
  EXPECT_EQ(select({cand("j1"), cand("j3")}), "internal error: Cron task candidate has no enabled state");
  EXPECT_EQ(select({cand("j1")}), "internal error: selection replies require at least two task candidates");
  EXPECT_EQ(select({cand("j1"), cand("j2")}, Json::object()), "internal error: Cron task list is unavailable");
  Json many = Json::array();
  for (int i = 0; i < 101; ++i) many.push_back(cand("missing-" + std::to_string(i)));
  EXPECT_EQ(select(many), "internal error: too many Cron task candidates");
  many.erase(many.begin());
  EXPECT_EQ(select(many), "internal error: Cron task 'missing-1' no longer exists");  // 100 are looked up
}

TEST(ParserReply, AProposalsAgentAndChannelMustBeLive) {
  struct Case {
    const char* name;
    std::string agent;
    Json output;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"main route", "main", {{"mode", "main"}}, "ok"},
      {"agent not listed", "ghost", {{"mode", "main"}}, "internal error: execution agent 'ghost' is not configured"},
      {"no route anywhere", "writer", {{"mode", "none"}}, "ok"},
      {"external, live account", "main", {{"mode", "external"}, {"channel", "telegram"}, {"accountId", "default"}, {"target", "42"}}, "ok"},
      {"channel only among the accounts", "main", {{"mode", "external"}, {"channel", "slack"}, {"accountId", "w"}, {"target", "c"}}, "ok"},
      {"channel unknown", "main", {{"mode", "external"}, {"channel", "line"}, {"accountId", "a"}, {"target", "c"}},
       "internal error: 外部渠道“line”尚未配置。"},
      {"account missing", "main", {{"mode", "external"}, {"channel", "feishu"}, {"accountId", "nobody"}, {"target", "c"}},
       "internal error: 渠道“feishu”中没有已配置的账号“nobody”。"},
      {"account not running", "main", {{"mode", "external"}, {"channel", "feishu"}, {"accountId", "ops"}, {"target", "c"}},
       "internal error: 渠道账号“ops”当前未配置完成、未启用或不在线，请先在渠道页面恢复连接。"},
  };
  for (const Case& c : cases) {
    ConversationalCronSpec spec;
    spec.name = "Job";
    spec.schedule.value = ConversationalCronSchedule::Cron{"0 8 * * *", "Asia/Shanghai"};
    spec.schedule_summary = "x";
    spec.agent_id = c.agent;
    spec.message = "Do it";
    spec.conversation_title = "t";
    auto output = cron::read_cron_output_config(c.output);
    ASSERT_TRUE(output) << c.name;
    spec.output = *output;
    ParserEnvelope envelope{ParserEnvelope::Proposal{CronProposalAction::Create, spec}};
    auto outcome = interpret_parser_envelope(envelope, agents_main(), channels_status(), live_jobs());
    EXPECT_EQ(outcome ? std::string("ok") : outcome.error().display(), c.want) << c.name;
  }
  cron::CronOutputConfig no_channel{.mode = cron::CronOutputMode::External};
  EXPECT_EQ(check_external_channel(channels_status(), no_channel).error().display(),
            "internal error: external output requires a channel");
  no_channel.channel = "telegram";
  EXPECT_EQ(check_external_channel(channels_status(), no_channel).error().display(),
            "internal error: 请明确指定“telegram”的渠道账号 ID。");
}

// ---- the confirmation table ---------------------------------------------------------------

ConversationalCronSpec water_spec() {
  ConversationalCronSpec spec;
  spec.name = "喝水提醒";
  spec.schedule.value = ConversationalCronSchedule::Cron{"0 8 * * *", "Asia/Shanghai"};
  spec.schedule_summary = "每天 08:00";
  spec.agent_id = "main";
  spec.message = "提醒我喝水";
  spec.conversation_title = "定时任务｜喝水提醒";
  return spec;
}

TEST(ConfirmationTable, WhereTheResultsGo) {
  struct Case {
    cron::CronOutputConfig output;
    std::string want;
  };
  using M = cron::CronOutputMode;
  const std::vector<Case> cases = {
      {{.mode = M::None}, "静默/不输出"},
      {{.mode = M::Main}, "main 专属对话"},
      {{.mode = M::External, .channel = "dingtalk-connector", .account_id = "a", .target = "user:0123"}, "钉钉 · 0123"},
      {{.mode = M::External, .channel = "dingtalk", .account_id = "a", .target = "user:user:9"}, "钉钉 · user:9"},
      {{.mode = M::External, .channel = "telegram", .account_id = "a", .target = "user:5"}, "telegram · user:5"},
      {{.mode = M::External}, "未指定渠道 · 未指定目标"},
  };
  for (const Case& c : cases) {
    ConversationalCronSpec spec = water_spec();
    spec.output = c.output;
    EXPECT_EQ(proposal_output_text(spec), c.want);
  }
  EXPECT_EQ(required_confirmation_for(CronProposalAction::Delete), "确认删除");
  EXPECT_EQ(required_confirmation_for(CronProposalAction::Resume), "确认");
}

std::string rows_text(const std::vector<CronDetailRow>& rows) {
  std::string out;
  for (const auto& r : rows) out += r.label + "=" + r.value + "\n";
  return out;
}

TEST(ConfirmationTable, ShowsWhatTheConfirmationWouldCarryOut) {
  const Json live = Json::parse(R"({"id":"j9","name":"日报","agentId":"writer","enabled":true,
      "schedule":{"kind":"cron","expr":"0 18 * * *"},"payload":{"kind":"agentTurn","message":"写日报"}})");
  ConversationalCronSpec spec = water_spec();
  spec.job_id = "j9";
  spec.model = "glm-5.1";
  spec.timeout_seconds = 120;
  EXPECT_EQ(rows_text(proposal_rows(CronProposalAction::Update, spec, &live)),
            "任务名称=喝水提醒\n执行时间=每天 08:00\n调度规则=0 8 * * *\n时区=Asia/Shanghai\n任务内容=提醒我喝水\n"
            "结果去向=main 专属对话\n当前任务=日报\n执行智能体=main\n模型=glm-5.1\n思考强度=默认\n超时时间=120 秒\n"
            "任务描述=无\n启用状态=启用\n");
  // Deleting acts on the live job by its id: its own name, time, content and agent are shown.
  EXPECT_EQ(rows_text(proposal_rows(CronProposalAction::Delete, spec, &live)),
            "任务名称=日报\n执行时间=每天 18:00\n调度规则=0 18 * * *\n时区=网关所在时区\n任务内容=写日报\n"
            "结果去向=main 专属对话\n当前任务=日报\n执行智能体=writer\n");
  EXPECT_TRUE(rows_text(proposal_rows(CronProposalAction::Resume, spec, &live)).starts_with("任务名称=日报\n"));
  EXPECT_TRUE(rows_text(proposal_rows(CronProposalAction::Resume, spec, &live)).ends_with("启用状态=启用\n"));
}

// The value of the row with this label; "-" when there is no such row.
std::string row_value(const std::vector<CronDetailRow>& rows, std::string_view label) {
  for (const auto& r : rows)
    if (r.label == label) return r.value;
  return "-";
}

TEST(ConfirmationTable, ShowsTheRawScheduleItsTimeZoneAndTheSendingAccount) {
  using S = ConversationalCronSchedule;
  using M = cron::CronOutputMode;
  struct Case {
    const char* name;
    S schedule;
    cron::CronOutputConfig output;
    std::string raw, zone, account;  // "-": no such row
  };
  const cron::CronOutputConfig main_route{.mode = M::Main};
  const cron::CronOutputConfig telegram{
      .mode = M::External, .channel = "telegram", .account_id = "ops-bot", .target = "42"};
  const std::vector<Case> cases = {
      {"cron in its zone, to the conversation", {S::Cron{"0 8 * * 1-5", "America/New_York"}}, main_route,
       "0 8 * * 1-5", "America/New_York", "-"},
      {"cron, to a channel account", {S::Cron{"*/15 * * * *", "Asia/Shanghai"}}, telegram, "*/15 * * * *",
       "Asia/Shanghai", "ops-bot"},
      {"every: no zone applies", {S::Every{5'400'000, std::nullopt}}, telegram, "5400000 毫秒", "-", "ops-bot"},
      {"every from an anchor", {S::Every{60'000, 1'700'000'000'000}}, {.mode = M::None},
       "60000 毫秒（起点 1700000000000）", "-", "-"},
      {"at with an offset", {S::At{"2026-05-01T09:00:00+08:00"}}, main_route, "2026-05-01T09:00:00+08:00", "UTC+08:00",
       "-"},
      {"at in UTC", {S::At{"2026-05-01T01:00:00Z"}}, telegram, "2026-05-01T01:00:00Z", "UTC", "ops-bot"},
      // The gateway reads a time without an offset as UTC: the table says so.
      {"at without an offset", {S::At{"2026-05-01T09:00:00"}}, main_route, "2026-05-01T09:00:00", "UTC", "-"},
      {"at, compact offset", {S::At{"2026-05-01T09:00-0330"}}, main_route, "2026-05-01T09:00-0330", "UTC-03:30", "-"},
      {"external without an account", {S::Cron{"0 9 * * *", "UTC"}},
       {.mode = M::External, .channel = "telegram", .target = "42"}, "0 9 * * *", "UTC", "默认"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConversationalCronSpec spec = water_spec();
    spec.schedule = c.schedule;
    spec.output = c.output;
    for (auto action : {CronProposalAction::Create, CronProposalAction::Update}) {
      const auto rows = proposal_rows(action, spec, nullptr);
      EXPECT_EQ(row_value(rows, "调度规则"), c.raw);
      EXPECT_EQ(row_value(rows, "时区"), c.zone);
      EXPECT_EQ(row_value(rows, "发送账号"), c.account);
    }
  }

  // The rule and its zone follow the summary; the account follows where the results go.
  ConversationalCronSpec spec = water_spec();
  spec.output = telegram;
  std::vector<std::string> labels;
  for (const auto& r : proposal_rows(CronProposalAction::Create, spec, nullptr)) labels.push_back(r.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"任务名称", "执行时间", "调度规则", "时区", "任务内容", "结果去向", "发送账号",
                                              "执行智能体", "模型", "思考强度", "超时时间", "任务描述", "启用状态"}));

  // Pausing, resuming and deleting show the live job's own schedule, as they show its summary;
  // a cron without a zone runs in the gateway's.
  const Json live = Json::parse(R"({"id":"j9","name":"日报","agentId":"writer","enabled":true,
      "schedule":{"kind":"cron","expr":"0 18 * * *"},"payload":{"kind":"agentTurn","message":"写日报"}})");
  spec.job_id = "j9";
  for (auto action : {CronProposalAction::Pause, CronProposalAction::Resume, CronProposalAction::Delete}) {
    const auto rows = proposal_rows(action, spec, &live);
    EXPECT_EQ(row_value(rows, "调度规则"), "0 18 * * *");
    EXPECT_EQ(row_value(rows, "时区"), "网关所在时区");
    EXPECT_EQ(row_value(rows, "发送账号"), "ops-bot");
  }
}

// ---- the turn --------------------------------------------------------------------------------

Json proposal_envelope(std::string action = "create", std::optional<std::string> job_id = std::nullopt) {
  Json spec = Json::parse(R"({"formatVersion":1,"name":"喝水提醒","description":null,"enabled":true,
      "schedule":{"kind":"cron","expr":"0 8 * * *","tz":"Asia/Shanghai"},"scheduleSummary":"每天 08:00",
      "agentId":"main","message":"提醒我喝水","conversationTitle":"定时任务｜喝水提醒","output":{"mode":"main"}})");
  spec["jobId"] = job_id ? Json(*job_id) : Json(nullptr);
  return {{"kind", "proposal"}, {"action", action}, {"spec", spec}};
}

// ---- the parser's context ------------------------------------------------------------------

TEST(ParserContext, OnlyWhatTheParserNeedsOfTheAgentsAndJobsReachesIt) {
  struct Case {
    const char* name;
    Json agents;  // the agents.list reply
    Json jobs;    // the whole cron.list, {"jobs": [...]}
    Json want_agents;
    Json want_jobs;
  };
  const std::vector<Case> cases = {
      {"agents with their workspace, model and identity",
       Json::parse(R"({"defaultId":"main","mainKey":"SECRET-main-key","scope":"per-sender","agents":[
         {"id":"main","name":"Main","workspace":"/home/u/SECRET-workspace","model":{"primary":"SECRET-model"},
          "identity":{"name":"SECRET-identity","avatar":"https://SECRET-avatar"}},
         {"id":"writer","name":null,"agentDir":"/home/u/SECRET-agent-dir"},
         {"name":"no id","workspace":"SECRET"}, "SECRET-not-an-object"]})"),
       Json{{"jobs", Json::array()}},
       Json::parse(R"({"agents":[{"id":"main","name":"Main"},{"id":"writer"}]})"),
       Json{{"jobs", Json::array()}}},
      {"a job announcing to a recipient",
       Json::parse(R"({"agents":[{"id":"writer"}]})"),
       Json::parse(R"({"jobs":[{"id":"j1","name":"Daily","description":"SECRET-description","enabled":true,
         "agentId":"writer","sessionTarget":"session:agent:writer:SECRET-session","wakeMode":"next-heartbeat",
         "schedule":{"kind":"cron","expr":"0 9 * * *","tz":"Asia/Shanghai"},
         "payload":{"kind":"agentTurn","message":"Summarise","model":"SECRET-model","thinking":"low",
                    "timeoutSeconds":30,"deliver":true,"to":"SECRET-payload-to"},
         "delivery":{"mode":"announce","channel":"telegram","accountId":"ops","to":"SECRET-recipient",
                     "threadId":"SECRET-thread","bestEffort":true,
                     "completionDestination":{"channel":"feishu","to":"SECRET-done-to"},
                     "failureDestination":{"channel":"feishu","to":"SECRET-failed-to"}},
         "state":{"lastError":"SECRET-last-error","nextRunAtMs":1},"createdAtMs":1,"updatedAtMs":2}]})"),
       Json::parse(R"({"agents":[{"id":"writer"}]})"),
       Json::parse(R"({"jobs":[{"id":"j1","name":"Daily","enabled":true,"agentId":"writer",
         "schedule":{"kind":"cron","expr":"0 9 * * *","tz":"Asia/Shanghai"},"message":"Summarise",
         "delivery":{"channel":"telegram","accountId":"ops"}}]})")},
      {"jobs delivering nowhere, or with another kind of payload",
       Json::object(),
       Json::parse(R"({"jobs":[
         {"id":"j2","name":"Quiet","enabled":false,"schedule":{"kind":"every","everyMs":60000},
          "payload":{"kind":"agentTurn","message":"Check"},
          "delivery":{"mode":"none","channel":null,"accountId":null,"to":null}},
         {"id":"j3","name":"Event","schedule":{"kind":"at","at":"2026-05-01T09:00:00Z"},
          "payload":{"kind":"systemEvent","text":"SECRET-event-text"},"delivery":{"mode":"announce","to":"SECRET-bare-to"}},
         "SECRET-not-a-job"]})"),
       Json::parse(R"({"agents":[]})"),
       Json::parse(R"({"jobs":[
         {"id":"j2","name":"Quiet","enabled":false,"schedule":{"kind":"every","everyMs":60000},"message":"Check"},
         {"id":"j3","name":"Event","schedule":{"kind":"at","at":"2026-05-01T09:00:00Z"}}]})")},
  };
  const ConversationalCronPromptInput input{"c1", "main", "每天9点汇总", "Asia/Shanghai"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json context = build_parser_context(input, std::nullopt, {}, c.agents, channels_status(), c.jobs);
    EXPECT_EQ(context["agents"], c.want_agents);
    EXPECT_EQ(context["jobs"], c.want_jobs);
    const std::string text = context.dump();
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    std::vector<std::string> keys;
    for (const auto& [key, value] : context.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"agents", "channels", "conversationHistory", "jobs", "previousProposal",
                                              "sourceAgentId", "sourceConversationId", "timezone", "userMessage"}));
  }
}

// What the parser is not shown it cannot copy into an existing job's settings: where it leaves
// them out, they are the live job's.
TEST(ParserContext, SettingsTheParserIsNotShownStayTheJobs) {
  const Json jobs = Json::parse(R"({"jobs":[{"id":"j1","name":"Daily","enabled":true,"agentId":"main",
      "description":"for the team","schedule":{"kind":"cron","expr":"0 9 * * *","tz":"Asia/Shanghai"},
      "payload":{"kind":"agentTurn","message":"Summarise","model":"velmora/glm-5.1","thinking":"low","timeoutSeconds":30},
      "delivery":{"mode":"announce","channel":"telegram","accountId":"default","to":"-1001234"}}]})");
  struct Case {
    const char* name;
    std::string action;
    Json job_patch;   // over the proposed job
    std::string want;  // the job's description|model|thinking|timeout|target, or the error
  };
  const Json telegram = {{"mode", "external"}, {"channel", "telegram"}, {"accountId", "default"}, {"target", nullptr}};
  const std::vector<Case> cases = {
      {"update keeping the route", "update", {{"output", telegram}}, "for the team|velmora/glm-5.1|low|30|-1001234"},
      {"pause", "pause", {{"output", telegram}, {"enabled", false}}, "for the team|velmora/glm-5.1|low|30|-1001234"},
      {"delete", "delete", {{"output", telegram}}, "for the team|velmora/glm-5.1|low|30|-1001234"},
      {"what the user asked for wins", "update",
       {{"output", {{"mode", "external"}, {"channel", "telegram"}, {"accountId", "default"}, {"target", "777"}}},
        {"description", "new"}, {"model", "other/model"}, {"thinking", "high"}, {"timeoutSeconds", 60}},
       "new|other/model|high|60|777"},
      {"another account is another recipient", "update",
       {{"output", {{"mode", "external"}, {"channel", "telegram"}, {"accountId", "ops"}, {"target", nullptr}}}},
       "internal error: external output requires an explicit channel and target"},
      {"back to the conversation", "update", {{"output", {{"mode", "main"}}}}, "for the team|velmora/glm-5.1|low|30|-"},
      {"a create copies nothing", "create", {{"jobId", nullptr}, {"output", {{"mode", "main"}}}}, "-|-|-|-|-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json envelope = proposal_envelope(c.action, "j1");
    envelope["spec"].update(c.job_patch);
    auto read = parse_parser_reply(envelope.dump());
    ASSERT_TRUE(read) << read.error();
    auto outcome = interpret_parser_envelope(*read, agents_main(), channels_status(), jobs);
    if (!outcome) {
      EXPECT_EQ(outcome.error().display(), c.want);
      continue;
    }
    const auto& spec = std::get<ParserOutcome::Proposal>(outcome->value).spec;
    const auto opt = [](const std::optional<std::string>& v) { return v.value_or("-"); };
    EXPECT_EQ(opt(spec.description) + "|" + opt(spec.model) + "|" + opt(spec.thinking) + "|" +
                  (spec.timeout_seconds ? std::to_string(*spec.timeout_seconds) : "-") + "|" + opt(spec.output.target),
              c.want);
  }
}

class ProposalTurn : public ::testing::Test {
 protected:
  ProposalTurn() {
    gw_.reply("agents.list", agents_main());
    gw_.reply("channels.status", channels_status());
    gw_.reply("cron.list", live_jobs());
    gw_.reply("agent", {{"runId", "r"}});
    gw_.on("agent.wait", [](const Json&) -> Result<Json> { return Json{{"status", "ok"}}; });
    gw_.reply("sessions.patch", Json::object());
    gw_.reply("sessions.delete", Json::object());
  }

  Result<ConversationalCronReply> turn(const std::string& message, const std::string& conversation = "c1") {
    const cron::CronContext ctx = gw_.context(*core_.client);
    ConversationalCronPromptInput input{conversation, "main", message, " Asia/Shanghai "};
    return run_now<Result<ConversationalCronReply>>(
        [&]() { return conversational_cron_propose(ctx, input, ProposeOptions{}); });
  }
  // The parser answers `envelope` to the next turns.
  void parser_says(const Json& envelope) { gw_.parser_replies({envelope.dump()}); }

  // The context of the last parser turn.
  Json last_context() {
    for (auto it = gw_.calls.rbegin(); it != gw_.calls.rend(); ++it) {
      if (it->method != "agent") continue;
      const std::string message = it->params["message"];
      EXPECT_TRUE(message.starts_with(kCronParserPrompt));
      return Json::parse(message.substr(kCronParserPrompt.size()));
    }
    return nullptr;
  }
  std::string last_context_text() {
    for (auto it = gw_.calls.rbegin(); it != gw_.calls.rend(); ++it)
      if (it->method == "agent") return std::string(it->params["message"]).substr(kCronParserPrompt.size());
    return {};
  }

  bool pending(const std::string& conversation = "c1") {
    return run_now<bool>([&]() -> asio::awaitable<bool> {
      auto state = co_await lock_conversational_cron(*core_.client);
      co_return state->pending_proposals.contains(conversation);
    });
  }
  std::size_t dialog_turns(const std::string& conversation = "c1") {
    return run_now<std::size_t>([&]() -> asio::awaitable<std::size_t> {
      auto state = co_await lock_conversational_cron(*core_.client);
      auto it = state->parser_dialogs.find(conversation);
      co_return it == state->parser_dialogs.end() ? 0 : it->second.size();
    });
  }

  CoreOnScratch core_;
  ScriptedGateway gw_;
};

TEST_F(ProposalTurn, TheParserGetsACompactContextWithoutChannelSecrets) {
  parser_says(proposal_envelope());
  auto reply = turn("  每天8点提醒我喝水 ");
  ASSERT_TRUE(reply) << reply.error().display();
  const std::string text = last_context_text();
  EXPECT_TRUE(text.starts_with(R"({"agents":{"agents":[{"id":"main"})")) << text.substr(0, 80);
  EXPECT_TRUE(text.ends_with(R"("userMessage":"每天8点提醒我喝水"})")) << text.substr(text.size() - 80);
  EXPECT_EQ(text.find("\n"), std::string::npos);
  const Json context = Json::parse(text);
  EXPECT_EQ(context["previousProposal"], nullptr);
  EXPECT_EQ(context["conversationHistory"], Json::array());
  EXPECT_EQ(context["timezone"], "Asia/Shanghai");
  EXPECT_EQ(context["channels"], Json::parse(R"({"channelOrder":["telegram","feishu"],
      "channelLabels":{"telegram":"Telegram","feishu":"Feishu"},
      "channelAccounts":{"telegram":[{"accountId":"default","configured":true,"enabled":true,"running":true}],
        "feishu":[{"accountId":"ops","configured":true,"enabled":true,"linked":true,"running":false,"connected":true}],
        "slack":[{"accountId":"w"}]}})"));
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  // The jobs keep their settings.
  EXPECT_EQ(context["jobs"]["jobs"][0], live_jobs()["jobs"][0]);
}

TEST_F(ProposalTurn, EachOutcomeLeavesTheStateAsItShould) {
  // A clarification keeps the exchange, the user's text as sent.
  parser_says({{"kind", "clarification"}, {"message", " 几点？ "}});
  auto asked = turn(" 提醒我喝水 ");
  ASSERT_TRUE(asked) << asked.error().display();
  EXPECT_EQ(to_json(*asked).dump(), R"({"kind":"clarification","message":"几点？"})");
  EXPECT_EQ(dialog_turns(), 1u);

  // A proposal stores itself, clears the dialog, and is the next turn's previous proposal.
  parser_says(proposal_envelope());
  auto proposed = turn("每天8点");
  ASSERT_TRUE(proposed) << proposed.error().display();
  EXPECT_EQ(last_context()["conversationHistory"], Json::parse(R"([{"user":" 提醒我喝水 ","assistant":"几点？"}])"));
  const Json proposal = to_json_tree(std::get<ConversationalCronReply::Confirmation>(proposed->value).proposal);
  EXPECT_EQ(proposal["version"], 1);
  EXPECT_TRUE(pending());
  EXPECT_EQ(dialog_turns(), 0u);

  // A confirm word is not a turn: the proposal stays.
  auto confirm = turn(" Confirm ");
  EXPECT_EQ(shown(confirm), "internal error: use the confirmation command to execute a pending Cron proposal");
  EXPECT_TRUE(pending());

  // A turn that fails on the live reads still drops the proposal, and keeps no dialog change.
  gw_.on("channels.status", [](const Json&) -> Result<Json> { return fail(CoreError::internal("channels down")); });
  EXPECT_EQ(shown(turn("改成9点")), "internal error: channels down");
  EXPECT_FALSE(pending());
  gw_.reply("channels.status", channels_status());

  // The next proposal is number 2; it is the context's previous proposal once.
  parser_says(proposal_envelope());
  ASSERT_TRUE(turn("每天8点提醒我喝水"));
  parser_says({{"kind", "not_cron"}});
  auto unrelated = turn("今天天气怎么样");
  ASSERT_TRUE(unrelated);
  EXPECT_EQ(last_context()["previousProposal"]["version"], 2);
  EXPECT_FALSE(pending());

  // A parser failure keeps the dialog as it was and leaves nothing pending.
  parser_says({{"kind", "clarification"}, {"message", "哪个？"}});
  ASSERT_TRUE(turn("暂停"));
  gw_.parser_replies({"not json"});
  EXPECT_EQ(shown(turn("那个")), "internal error: Cron proposal parser returned non-JSON output");
  EXPECT_EQ(dialog_turns(), 1u);

  // Input is checked before anything is sent.
  const auto sent = gw_.calls.size();
  EXPECT_EQ(shown(turn("   ")), "internal error: message is required");
  EXPECT_EQ(shown(turn("x", "  ")), "internal error: sourceConversationId is required");
  EXPECT_EQ(gw_.calls.size(), sent);
}

TEST_F(ProposalTurn, TheDialogKeepsTheNewestTwelveExchanges) {
  for (int i = 0; i < 13; ++i) {
    parser_says({{"kind", "clarification"}, {"message", "q" + std::to_string(i)}});
    ASSERT_TRUE(turn("m" + std::to_string(i)));
  }
  parser_says({{"kind", "not_cron"}});
  ASSERT_TRUE(turn("m13"));
  const Json history = last_context()["conversationHistory"];
  ASSERT_EQ(history.size(), 12u);
  EXPECT_EQ(history.front(), (Json{{"user", "m1"}, {"assistant", "q1"}}));
  EXPECT_EQ(history.back(), (Json{{"user", "m12"}, {"assistant", "q12"}}));
  EXPECT_EQ(dialog_turns(), 0u);  // not_cron ends the dialog
}

TEST_F(ProposalTurn, AnExistingJobActionIsPinnedToTheLiveJob) {
  parser_says(proposal_envelope("pause", "j1"));
  auto reply = turn("暂停日报");
  ASSERT_TRUE(reply) << reply.error().display();
  const auto& proposal = std::get<ConversationalCronReply::Confirmation>(reply->value).proposal;
  EXPECT_TRUE(proposal.target_revision.has_value());
  EXPECT_EQ(proposal.rows.front().value, "Daily report");
  parser_says(proposal_envelope("update", "gone"));
  auto missing = turn("改一下");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(pending());
  parser_says(proposal_envelope("delete", "j2"));
  auto removal = turn("删掉备份");
  ASSERT_TRUE(removal) << removal.error().display();
  EXPECT_EQ(std::get<ConversationalCronReply::Confirmation>(removal->value).proposal.required_confirmation, "确认删除");
}

TEST_F(ProposalTurn, CancellingDropsTheProposalAndTheDialog) {
  const auto cancel = [&](const std::string& id) {
    const CoreClient client = *core_.client;
    return run_now<ConversationalCronReply>([&]() { return conversational_cron_cancel(client, id); });
  };
  const std::string cancelled = R"({"kind":"cancelled","message":"已取消当前待确认的定时任务变更。"})";
  const std::string nothing = R"({"kind":"cancelled","message":"当前对话没有待确认的定时任务变更。"})";
  parser_says(proposal_envelope());
  ASSERT_TRUE(turn("每天8点提醒我喝水"));
  EXPECT_EQ(to_json(cancel(" c1")).dump(), nothing);  // the id as given: a padded one misses
  EXPECT_TRUE(pending());
  EXPECT_EQ(to_json(cancel("c1")).dump(), cancelled);
  EXPECT_EQ(to_json(cancel("c1")).dump(), nothing);

  // Only a dialog pending: cancelled too, and the next turn starts afresh.
  parser_says({{"kind", "clarification"}, {"message", "几点？"}});
  ASSERT_TRUE(turn("提醒我"));
  auto word = turn(" CANCEL ");
  ASSERT_TRUE(word);
  EXPECT_EQ(to_json(*word).dump(), cancelled);
  parser_says({{"kind", "not_cron"}});
  ASSERT_TRUE(turn("hello"));
  EXPECT_EQ(last_context()["conversationHistory"], Json::array());
}

}  // namespace
}  // namespace vel::ccron
