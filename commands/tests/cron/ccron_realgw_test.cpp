// Scheduled jobs set up by chatting, against the real gateway on the local port: the fake
// model service answers as the cron request parser, the gateway runs the parser's one-shot
// turn, and the proposal comes back as its confirmation table. A channel with secrets is
// configured, and the parser's prompt must carry none of them.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "local_gateway.hpp"
#include "vel/ccron/parser_run.hpp"
#include "vel/ccron/propose.hpp"
#include "vel/client/uuid.hpp"
#include "vel/cron/context.hpp"
#include "vel/cron/create.hpp"
#include "vel/cron/job_form.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/cron_proposals.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;
using vel::testing::drink_water_proposal;

constexpr const char* kBotToken = "424242:SECRET-bot-token-do-not-leak";
constexpr const char* kWebhookSecret = "SECRET-webhook-secret";

std::string answer(const CommandResult& r) { return r ? r->dump() : r.error().display(); }

// One parser run on the client's own connections.
boost::asio::awaitable<Result<std::string>> parse_alone(CoreClient client, std::string message,
                                                        ccron::ParserRunOptions options) {
  const cron::CronContext ctx = cron::cron_context(std::move(client));
  // Named, not built inside the co_await expression: g++ 12 destroys such temporaries twice.
  auto run = ccron::run_cron_parser(ctx, std::move(message), options);
  co_return co_await std::move(run);
}

class ConversationalCronRealGateway : public test::InMemoryGatewaySuite {
 protected:
  static void SetUpTestSuite() {
    // Telegram configured with a token and a webhook secret: the gateway reports the channel
    // (there is no network, so it never gets going).
    start_in_memory({{"channels",
                      {{"telegram",
                        {{"enabled", true},
                         {"botToken", kBotToken},
                         {"webhookUrl", "https://hooks.example.com/telegram"},
                         {"webhookSecret", kWebhookSecret}}}}},
                     {"plugins", {{"entries", {{"telegram", {{"enabled", true}}}}}}}});
  }

  CommandResult propose(const std::string& conversation, const std::string& message) {
    return h_->run("propose_conversational_cron", {{"input",
                                                    {{"sourceConversationId", conversation},
                                                     {"sourceAgentId", "main"},
                                                     {"message", message},
                                                     {"timezone", "Asia/Shanghai"}}}});
  }

  // The text of the parser turn's prompt, as the model received it.
  std::string parser_prompt() {
    for (const auto& request : model_->requests()) {
      if (request.body.find("Cron request parser") != std::string::npos) return request.body;
    }
    return {};
  }

  Json gateway(const std::string& method, Json params) {
    auto r = h_->await([method, params](CoreClient c) { return cron::cron_context(c).request(method, params); });
    if (!r) throw std::runtime_error(method + ": " + r.error().display());
    return *r;
  }

};

TEST_F(ConversationalCronRealGateway, ARequestBecomesAProposalWithItsTableAndCancelDropsIt) {
  model_->enqueue({.reply = drink_water_proposal().dump()});
  auto reply = propose("conv-water", "每天8点提醒我喝水");
  ASSERT_TRUE(reply) << answer(reply);
  ASSERT_EQ((*reply)["kind"], "confirmation") << reply->dump();
  const auto& proposal = (*reply)["proposal"];
  EXPECT_EQ(proposal["version"], 1);
  EXPECT_EQ(proposal["action"], "create");
  EXPECT_EQ(proposal["requiredConfirmation"], "确认");
  EXPECT_FALSE(proposal.contains("targetRevision")) << proposal.dump();
  EXPECT_EQ(proposal["rows"].dump(),
            Json::parse(R"([{"label":"任务名称","value":"喝水提醒"},{"label":"执行时间","value":"每天 08:00"},
                           {"label":"调度规则","value":"0 8 * * *"},{"label":"时区","value":"Asia/Shanghai"},
                           {"label":"任务内容","value":"提醒我喝水"},{"label":"结果去向","value":"main 专属对话"},
                           {"label":"执行智能体","value":"main"},{"label":"模型","value":"默认"},
                           {"label":"思考强度","value":"默认"},{"label":"超时时间","value":"默认"},
                           {"label":"任务描述","value":"无"},{"label":"启用状态","value":"启用"}])")
                .dump());

  // The parser saw the request, the instructions and the live channels, but no secret.
  const std::string prompt = parser_prompt();
  ASSERT_FALSE(prompt.empty()) << "the model got no parser turn";
  EXPECT_NE(prompt.find("每天8点提醒我喝水"), std::string::npos);
  EXPECT_NE(prompt.find("telegram"), std::string::npos) << prompt.substr(0, 2000);
  EXPECT_EQ(prompt.find("SECRET"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("hooks.example.com"), std::string::npos);
  // Nor did it run with tools.
  const Json request = Json::parse(model_->requests().front().body, nullptr, false);
  EXPECT_TRUE(!request.contains("tools") || request["tools"].empty()) << request.value("tools", Json()).dump().substr(0, 500);

  // The parser's session is gone from the gateway.
  const Json sessions = gateway("sessions.list", Json::object());
  EXPECT_EQ(sessions.dump().find("vel-cron-proposal-"), std::string::npos) << sessions.dump().substr(0, 2000);

  // A cancel word as the next message drops the proposal; then there is nothing left.
  EXPECT_EQ(answer(propose("conv-water", " 取消 ")), R"({"kind":"cancelled","message":"已取消当前待确认的定时任务变更。"})");
  EXPECT_EQ(answer(h_->run("cancel_conversational_cron", {{"sourceConversationId", "conv-water"}})),
            R"({"kind":"cancelled","message":"当前对话没有待确认的定时任务变更。"})");
  // The next proposal of the conversation gets the next number.
  model_->enqueue({.reply = drink_water_proposal().dump()});
  auto again = propose("conv-water", "每天8点提醒我喝水");
  ASSERT_TRUE(again) << answer(again);
  EXPECT_EQ((*again)["proposal"]["version"], 2);
  EXPECT_EQ(answer(propose("conv-water", "CONFIRM")),
            "internal error: use the confirmation command to execute a pending Cron proposal");
}

TEST_F(ConversationalCronRealGateway, PausingAJobShowsTheLiveJobWhateverTheParserCalledIt) {
  cron::ManagedTaskSpec spec;
  spec.name = "日报汇总";
  spec.schedule = {{"kind", "cron"}, {"expr", "0 0 1 1 *"}};
  spec.agent_id = "main";
  spec.message = "汇总今天的日报";
  const Json added = gateway("cron.add", cron::managed_job_add_params(spec, cron::session_target_for("agent:main:" + new_uuid_v4())));
  ASSERT_TRUE(added["id"].is_string()) << added;
  const std::string id = added["id"];

  Json envelope = drink_water_proposal();
  envelope["action"] = "pause";
  envelope["spec"]["jobId"] = id;
  envelope["spec"]["name"] = "另一个任务";
  envelope["spec"]["enabled"] = false;
  model_->enqueue({.reply = envelope.dump()});
  auto reply = propose("conv-pause", "暂停日报汇总");
  ASSERT_TRUE(reply) << answer(reply);
  const auto& proposal = (*reply)["proposal"];
  EXPECT_EQ(proposal["action"], "pause");
  EXPECT_TRUE(proposal["targetRevision"].is_string()) << proposal.dump();
  const auto& rows = proposal["rows"];
  EXPECT_EQ(rows[0].dump(), R"({"label":"任务名称","value":"日报汇总"})");
  // The job's own rule, in the gateway's zone since it names none.
  EXPECT_EQ(rows[2].dump(), R"({"label":"调度规则","value":"0 0 1 1 *"})");
  EXPECT_EQ(rows[3].dump(), R"({"label":"时区","value":"网关所在时区"})");
  EXPECT_EQ(rows[4].dump(), R"({"label":"任务内容","value":"汇总今天的日报"})");
  EXPECT_EQ(rows[6].dump(), R"({"label":"当前任务","value":"日报汇总"})");
  EXPECT_EQ(rows.back().dump(), R"({"label":"启用状态","value":"停用"})");
  EXPECT_EQ(rows.dump().find("另一个任务"), std::string::npos) << rows.dump();
  (void)gateway("cron.remove", {{"id", id}});
}

TEST_F(ConversationalCronRealGateway, TheParserSeesNoRecipientAndIsOfferedNoTools) {
  // A job announcing its results to a Telegram chat: the parser may see where it goes, not to whom.
  const std::string recipient = "SECRET-recipient-" + new_uuid_v4();
  cron::ManagedTaskSpec spec;
  spec.name = "Recipient job";
  spec.schedule = {{"kind", "cron"}, {"expr", "0 0 1 1 *"}, {"tz", "Asia/Shanghai"}};
  spec.agent_id = "main";
  spec.message = "Post the digest";
  spec.output = {cron::CronOutputMode::External, "telegram", "default", recipient};
  const Json added =
      gateway("cron.add", cron::managed_job_add_params(spec, cron::session_target_for("agent:main:" + new_uuid_v4())));
  ASSERT_TRUE(added["id"].is_string()) << added;
  ASSERT_EQ(added["delivery"]["to"], recipient) << added;

  model_->enqueue({.reply = Json{{"kind", "not_cron"}}.dump()});
  auto reply = propose("conv-recipient", "Recipient job 改成每天9点");
  (void)gateway("cron.remove", {{"id", added["id"]}});
  ASSERT_TRUE(reply) << answer(reply);
  EXPECT_EQ((*reply)["kind"], "not_cron");

  std::optional<vel::testing::ModelRequest> parser;
  for (const auto& request : model_->chat_requests())
    if (request.body.find("Cron request parser") != std::string::npos) parser = request;
  ASSERT_TRUE(parser) << "the model got no parser turn";
  EXPECT_NE(parser->body.find("Post the digest"), std::string::npos) << parser->body.substr(0, 3000);
  EXPECT_NE(parser->body.find("telegram"), std::string::npos);
  EXPECT_EQ(parser->body.find(recipient), std::string::npos) << parser->body;
  ASSERT_TRUE(parser->json.is_object()) << parser->body.substr(0, 500);
  EXPECT_FALSE(parser->json.contains("tools")) << parser->json["tools"].dump().substr(0, 500);
  EXPECT_FALSE(parser->json.contains("tool_choice")) << parser->json["tool_choice"].dump();
}

TEST_F(ConversationalCronRealGateway, AParserThatNeverAnswersIsStopped) {
  model_->enqueue({.reply = Json{{"kind", "not_cron"}}.dump(), .pause_after_chunks = 0});
  auto run = h_->await([](CoreClient c) {
    return parse_alone(std::move(c), "Parse nothing.", {.wait_limit = std::chrono::seconds(1)});
  });
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().display(), "internal error: Cron proposal parser timed out");
  // The model was asked and held its answer back; the gateway hangs up on it once the run is
  // aborted; left alone, the run would wait for it until its own limit of a minute.
  EXPECT_TRUE(model_->wait_until(
      [](const std::vector<vel::testing::ModelRequest>& requests) {
        for (const auto& r : requests)
          if (r.body.find("Parse nothing.") != std::string::npos)
            return r.state == vel::testing::StreamState::client_closed;
        return false;
      },
      std::chrono::seconds(10)));
  const Json sessions = gateway("sessions.list", Json::object());
  EXPECT_EQ(sessions.dump().find("vel-cron-proposal-"), std::string::npos) << sessions.dump().substr(0, 2000);
}

}  // namespace
}  // namespace vel::commands
