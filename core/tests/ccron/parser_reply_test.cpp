// Reading the parser's reply (the envelope, the live jobs, agents and channels it must name), the
// confirmation table shown before anything changes, and the context the parser is given.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser_fixtures.hpp"
#include "vel/ccron/interpret.hpp"
#include "vel/ccron/parser_run.hpp"
#include "vel/ccron/pending.hpp"
#include "vel/ccron/propose.hpp"

namespace vel::ccron {
namespace {

using namespace fixtures;

// ---- reading the parser's reply ------------------------------------------------------------

TEST(ParserReplyText, TheNewestAssistantMessageDecides) {
  // An empty want means that the history holds no usable reply.
  struct Case {
    const char* name;
    Json history;
    std::optional<std::string> want;
  };
  // Wraps a message list the way the gateway's history reply carries it, under "messages".
  const auto msgs = [](Json list) { return Json{{"messages", std::move(list)}}; };
  // Newest means last in the array. If that assistant message is blank, the result is empty and
  // older text is not used instead. Text is returned untrimmed, as " hi " shows. In a list of
  // items, "text" and "output_text" count, an image item does not even if it has a text, and the
  // parts are joined with a newline. In these nested braces the JSON library reads a list of pairs
  // that start with a string as an object.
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


TEST(ParserReply, TheTextMustBeOneEnvelopeInBraces) {
  struct Case {
    std::string text;
    std::string want;  // the kind read, or the error's display text
  };
  // Two stages refuse a reply. Text that, once trimmed, is not enclosed in braces is non-JSON,
  // which catches code fences and leading chatter. Two objects in a row do begin and end with a
  // brace, so they pass that stage and fail in the JSON parser. An unknown or missing kind is
  // reported as invalid JSON too, while an extra key is ignored.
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
    // Turns the alternative held by the envelope into its kind name, so that successes and errors
    // can be compared as one string.
    std::string got = envelope ? std::string(std::visit(
                                     [](const auto& v) -> const char* {
                                       using V = std::decay_t<decltype(v)>;
                                       // V is the bare type: the visitor gets a const reference,
                                       // which would not compare equal to the alternative without
                                       // the decay.
                                       if constexpr (std::is_same_v<V, ParserEnvelope::NotCron>) return "not_cron";
                                       else if constexpr (std::is_same_v<V, ParserEnvelope::Clarification>) return "clarification";
                                       else if constexpr (std::is_same_v<V, ParserEnvelope::Selection>) return "selection";
                                       else return "proposal";
                                     },
                                     envelope->value))
                               : envelope.error().display();
    // A want that ends in ": " is a prefix. The detail after it is left open, but there must be
    // some.
    if (c.want.ends_with(": ")) EXPECT_TRUE(got.starts_with(c.want) && got.size() > c.want.size()) << c.text << " -> " << got;
    else EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(ParserReply, SelectionCandidatesComeFromTheLiveJobs) {
  // Sends the candidates through both stages, text to envelope and envelope to outcome, and
  // returns either the dialog text or the error of the stage that refused.
  const auto select = [](Json candidates, Json jobs = live_jobs()) {
    Json envelope{{"kind", "selection"}, {"message", " Which one? "}, {"candidates", std::move(candidates)}};
    auto read = parse_parser_reply(envelope.dump());
    if (!read) return read.error().display();
    auto outcome = interpret_parser_envelope(*read, agents_main(), channels_status(), jobs);
    if (!outcome) return outcome.error().display();
    // std::get throws if the outcome is of another kind, so a wrong kind fails the test here.
    const auto& s = std::get<ParserOutcome::Selection>(outcome->value);
    return s.dialog_text;
  };
  // The name, state and agent differ from the live jobs on purpose, so a value copied from the
  // parser would show in the result. For j1 the live 120,000 ms must give a summary of 2 minutes.
  // j2 has a schedule of kind "webhook", which has no summary rule, so the parser's text stays. j2
  // and j4 name no agent and are shown under main.
  const auto cand = [](std::string id, std::string summary = "parser's summary") {
    return Json{{"jobId", id}, {"name", "parser's name"}, {"enabled", false}, {"scheduleSummary", summary}, {"agentId", "x"}};
  };
  // Name, state and agent are the gateway's; the summary too where the schedule has a rule.
  EXPECT_EQ(select({cand(" j1 "), cand("j2"), cand("j4")}),
            R"({"candidates":[{"agentId":"writer","enabled":true,"jobId":"j1","name":"Daily report","scheduleSummary":"每 2 分钟"},)"
            R"({"agentId":"main","enabled":false,"jobId":"j2","name":"Backup","scheduleSummary":"parser's summary"},)"
            R"({"agentId":"main","enabled":true,"jobId":"j4","name":"Weekly","scheduleSummary":"每周一 09:00"}],"message":"Which one?"})");
  // Ids are trimmed before they are compared, so " j1" repeats "j1".
  EXPECT_EQ(select({cand("j1"), cand(" j1")}), "internal error: duplicate Cron task candidate 'j1'");
  EXPECT_EQ(select({cand("j1"), cand("gone")}), "internal error: Cron task 'gone' no longer exists");
  // j3 exists, but its listing has no "enabled" field, and the state is not guessed or taken from
  // the parser.
  EXPECT_EQ(select({cand("j1"), cand("j3")}), "internal error: Cron task candidate has no enabled state");
  EXPECT_EQ(select({cand("j1")}), "internal error: selection replies require at least two task candidates");
  // A reply without a jobs list is an error of its own; it is not read as a list with no jobs.
  EXPECT_EQ(select({cand("j1"), cand("j2")}, Json::object()), "internal error: Cron task list is unavailable");
  Json many = Json::array();
  // None of these 101 ids exists, so the error shows which check comes first: the count is refused
  // before any id is looked up.
  for (int i = 0; i < 101; ++i) many.push_back(cand("missing-" + std::to_string(i)));
  EXPECT_EQ(select(many), "internal error: too many Cron task candidates");
  // Dropping missing-0 leaves exactly 100, the largest count allowed, and the lookup then stops at
  // the first id left, missing-1.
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
  // The fixture lists slack under the accounts but not in the channel order, and that is enough to
  // make it known. Its account has no "configured" or "running" flag and still passes, so a
  // missing flag does not count against an account. The feishu account "ops" has "running" set to
  // false and is refused, although it is also marked connected.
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
    // The envelope is built by hand here, without the JSON reading stage, so an error comes from
    // the comparison with the live agents and channels.
    ConversationalCronSpec spec;
    spec.name = "Job";
    spec.schedule.value = ConversationalCronSchedule::Cron{"0 8 * * *", "Asia/Shanghai"};
    spec.schedule_summary = "x";
    spec.agent_id = c.agent;
    spec.message = "Do it";
    spec.conversation_title = "t";
    // Reads the route as JSON, so the table can leave out fields; the assertion keeps a malformed
    // row from being taken for a refusal.
    auto output = cron::read_cron_output_config(c.output);
    ASSERT_TRUE(output) << c.name;
    spec.output = *output;
    ParserEnvelope envelope{ParserEnvelope::Proposal{CronProposalAction::Create, spec}};
    auto outcome = interpret_parser_envelope(envelope, agents_main(), channels_status(), live_jobs());
    EXPECT_EQ(outcome ? std::string("ok") : outcome.error().display(), c.want) << c.name;
  }
  // Calls the channel check directly with incomplete routes. The channel is asked for first, and
  // once it is given, the missing account is asked for with the channel named in the message.
  cron::CronOutputConfig no_channel{.mode = cron::CronOutputMode::External};
  EXPECT_EQ(check_external_channel(channels_status(), no_channel).error().display(),
            "internal error: external output requires a channel");
  no_channel.channel = "telegram";
  EXPECT_EQ(check_external_channel(channels_status(), no_channel).error().display(),
            "internal error: 请明确指定“telegram”的渠道账号 ID。");
}

// ---- the confirmation table ---------------------------------------------------------------

ConversationalCronSpec water_spec() {
  // Leaves the output, model, timeout and job id at their defaults. The tables below show the
  // default output as the main conversation, so a test that needs another route must set it.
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
  // For the two DingTalk channels one leading "user:" is taken off for display, and just one:
  // "user:user:9" becomes "user:9". Other channels show the target as it is, so telegram keeps
  // "user:5". A missing channel and a missing target each get their own wording.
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
  // Deleting asks for a longer phrase than resuming, so a plain confirmation does not match what a
  // delete requires.
  EXPECT_EQ(required_confirmation_for(CronProposalAction::Delete), "确认删除");
  EXPECT_EQ(required_confirmation_for(CronProposalAction::Resume), "确认");
}

// Flattens the rows to label=value lines, so that one comparison covers their order, their number
// and their content.
std::string rows_text(const std::vector<CronDetailRow>& rows) {
  std::string out;
  for (const auto& r : rows) out += r.label + "=" + r.value + "\n";
  return out;
}

TEST(ConfirmationTable, ShowsWhatTheConfirmationWouldCarryOut) {
  // Differs from water_spec in name, agent, time and message, so each row shows which of the two
  // it was taken from. It has no time zone, which is why the deletion table names the gateway's.
  const Json live = Json::parse(R"({"id":"j9","name":"日报","agentId":"writer","enabled":true,
      "schedule":{"kind":"cron","expr":"0 18 * * *"},"payload":{"kind":"agentTurn","message":"写日报"}})");
  ConversationalCronSpec spec = water_spec();
  spec.job_id = "j9";
  spec.model = "glm-5.1";
  spec.timeout_seconds = 120;
  // An update shows the proposed values, since those are what will be stored. The live job
  // supplies just the row that names the current task.
  EXPECT_EQ(rows_text(proposal_rows(CronProposalAction::Update, spec, &live)),
            "任务名称=喝水提醒\n执行时间=每天 08:00\n调度规则=0 8 * * *\n时区=Asia/Shanghai\n任务内容=提醒我喝水\n"
            "结果去向=main 专属对话\n当前任务=日报\n执行智能体=main\n模型=glm-5.1\n思考强度=默认\n超时时间=120 秒\n"
            "任务描述=无\n启用状态=启用\n");
  // Deleting acts on the live job by its id: its own name, time, content and agent are shown.
  EXPECT_EQ(rows_text(proposal_rows(CronProposalAction::Delete, spec, &live)),
            "任务名称=日报\n执行时间=每天 18:00\n调度规则=0 18 * * *\n时区=网关所在时区\n任务内容=写日报\n"
            "结果去向=main 专属对话\n当前任务=日报\n执行智能体=writer\n");
  // Resuming takes the name from the live job, as deleting does, but its table also ends with the
  // enabled state, which the deletion table leaves out.
  EXPECT_TRUE(rows_text(proposal_rows(CronProposalAction::Resume, spec, &live)).starts_with("任务名称=日报\n"));
  EXPECT_TRUE(rows_text(proposal_rows(CronProposalAction::Resume, spec, &live)).ends_with("启用状态=启用\n"));
}

// The value of the row with this label; "-" when there is no such row.
std::string row_value(const std::vector<CronDetailRow>& rows, std::string_view label) {
  // The first row with the label wins.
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
  // The two routes used by most cases: one has no sending account, so its row must be missing, and
  // the other must show "ops-bot".
  const cron::CronOutputConfig main_route{.mode = M::Main};
  const cron::CronOutputConfig telegram{
      .mode = M::External, .channel = "telegram", .account_id = "ops-bot", .target = "42"};
  // The raw rule is shown unrounded: 90 minutes appears as 5400000 milliseconds, and an anchor is
  // added in brackets. The zone of a one-time job comes from its own offset, so -0330 is written
  // UTC-03:30, while an interval gets no zone row. An external route without an account still has
  // an account row, with the word for default, unlike mode None, which has none.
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
    // Both actions take these rows from the proposed spec, so the results must agree. The null
    // live job must be accepted for an update as well.
    for (auto action : {CronProposalAction::Create, CronProposalAction::Update}) {
      const auto rows = proposal_rows(action, spec, nullptr);
      EXPECT_EQ(row_value(rows, "调度规则"), c.raw);
      EXPECT_EQ(row_value(rows, "时区"), c.zone);
      EXPECT_EQ(row_value(rows, "发送账号"), c.account);
    }
  }

  // The rule and its zone follow the summary; the account follows where the results go.
  ConversationalCronSpec spec = water_spec();
  // The account row exists for an external route, so the full list of labels needs one.
  spec.output = telegram;
  std::vector<std::string> labels;
  for (const auto& r : proposal_rows(CronProposalAction::Create, spec, nullptr)) labels.push_back(r.label);
  // There is no row for the current task because no live job was passed; the update table further
  // up has it after the route.
  EXPECT_EQ(labels, (std::vector<std::string>{"任务名称", "执行时间", "调度规则", "时区", "任务内容", "结果去向", "发送账号",
                                              "执行智能体", "模型", "思考强度", "超时时间", "任务描述", "启用状态"}));

  // Pausing, resuming and deleting show the live job's own schedule, as they show its summary;
  // a cron without a zone runs in the gateway's.
  const Json live = Json::parse(R"({"id":"j9","name":"日报","agentId":"writer","enabled":true,
      "schedule":{"kind":"cron","expr":"0 18 * * *"},"payload":{"kind":"agentTurn","message":"写日报"}})");
  // The spec still carries its own cron and zone, 0 8 * * * in Asia/Shanghai, so the values
  // expected below can come from nowhere but the live job.
  spec.job_id = "j9";
  for (auto action : {CronProposalAction::Pause, CronProposalAction::Resume, CronProposalAction::Delete}) {
    const auto rows = proposal_rows(action, spec, &live);
    EXPECT_EQ(row_value(rows, "调度规则"), "0 18 * * *");
    EXPECT_EQ(row_value(rows, "时区"), "网关所在时区");
    // The account is still the one in the spec's output: this live job has no delivery that could
    // supply it.
    EXPECT_EQ(row_value(rows, "发送账号"), "ops-bot");
  }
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
  // Values that must stay hidden contain the word SECRET, which lets one search cover them all.
  // Agents are reduced to id and name, and entries without an id or that are not objects are
  // dropped. For jobs the payload's message moves to the top level, and a delivery keeps its
  // channel and account. A delivery with mode none or without a channel disappears entirely, and
  // so does the text of a system event. A reply without agents gives an empty list.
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
    // The channels come from the shared fixture, which has SECRET values of its own, so the search
    // below covers that part of the context too.
    const Json context = build_parser_context(input, std::nullopt, {}, c.agents, channels_status(), c.jobs);
    EXPECT_EQ(context["agents"], c.want_agents);
    EXPECT_EQ(context["jobs"], c.want_jobs);
    // Searches the context as one text, so a leak is found at any depth, also under keys that the
    // two comparisons above do not look at.
    const std::string text = context.dump();
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    std::vector<std::string> keys;
    for (const auto& [key, value] : context.items()) keys.push_back(key);
    // The JSON library keeps object keys sorted, hence the alphabetical order. The list is exact:
    // a key added to the context fails here until someone decides that the parser may see it.
    EXPECT_EQ(keys, (std::vector<std::string>{"agents", "channels", "conversationHistory", "jobs", "previousProposal",
                                              "sourceAgentId", "sourceConversationId", "timezone", "userMessage"}));
  }
}

// What the parser is not shown it cannot copy into an existing job's settings: where it leaves
// them out, they are the live job's.
TEST(ParserContext, SettingsTheParserIsNotShownStayTheJobs) {
  // Has a value for each setting compared below, so a dash in a result means that the setting was
  // not carried over.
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
  // The parser is not shown the recipient, so it returns the known route with a null target.
  const Json telegram = {{"mode", "external"}, {"channel", "telegram"}, {"accountId", "default"}, {"target", nullptr}};
  // The live target is filled in when channel and account both match the live delivery. With
  // account "ops" it is not, and the missing target is reported although that account is not in
  // the telegram fixture either, so the target is checked before the account. Going back to the
  // main conversation drops the target but keeps the other settings. A create has no job to copy
  // from, so all five stay empty.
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
    // Each case starts as a proposal for j1; the create case sets the job id back to null through
    // its patch.
    Json envelope = proposal_envelope(c.action, "j1");
    // update() replaces top-level keys whole, so a patched output takes the place of the earlier
    // one and is not merged into it.
    envelope["spec"].update(c.job_patch);
    auto read = parse_parser_reply(envelope.dump());
    ASSERT_TRUE(read) << read.error();
    auto outcome = interpret_parser_envelope(*read, agents_main(), channels_status(), jobs);
    // Reading the reply has already succeeded, so an expected error belongs to this second stage,
    // and there is no spec left to compare.
    if (!outcome) {
      EXPECT_EQ(outcome.error().display(), c.want);
      continue;
    }
    const auto& spec = std::get<ParserOutcome::Proposal>(outcome->value).spec;
    // Shows an absent setting as "-", which keeps the five parts of the compared text in place.
    const auto opt = [](const std::optional<std::string>& v) { return v.value_or("-"); };
    EXPECT_EQ(opt(spec.description) + "|" + opt(spec.model) + "|" + opt(spec.thinking) + "|" +
                  (spec.timeout_seconds ? std::to_string(*spec.timeout_seconds) : "-") + "|" + opt(spec.output.target),
              c.want);
  }
}

}  // namespace
}  // namespace vel::ccron
