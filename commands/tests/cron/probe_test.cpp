// cron_output_compatible against the scripted fake gateway: the gateway's reply shapes and
// refusals, over the real wire format.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "command_harness.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/fake_gateway.hpp"

namespace vel::commands {
namespace {

using vel::testing::FakeGateway;
using vel::testing::gateway_error;
using vel::testing::Json;
using vel::testing::Reply;
using vel::testing::RequestRecord;

constexpr const char* kIncompatible = "internal error: OpenClaw cron.runs returned an incompatible response";

std::string answer(const CommandResult& r) { return r ? r->dump() : r.error().display(); }

// Whether the connection a request came over asked for the admin scope.
bool over_admin(const FakeGateway& gw, const RequestRecord& r) {
  // Scopes are recorded with the connect, not with each request, so the two are joined by
  // connection id. A request with no matching connect record counts as not admin.
  for (const auto& c : gw.connects()) {
    if (c.connection == r.connection)
      return std::find(c.scopes.begin(), c.scopes.end(), "operator.admin") != c.scopes.end();
  }
  return false;
}

// As the real gateway checks scopes: without operator.admin, a method it counts as admin-only
// (every method it does not know) is refused before anything else; with it, `admin_reply`.
void refuse_without_admin(FakeGateway& gw, Reply admin_reply) {
  // The handler is stored in gw, so its reference to gw stays valid while it can be called. The
  // reply is copied because the parameter is gone once this function returns.
  gw.on("cron.runs", [&gw, admin_reply](const RequestRecord& r) {
    if (over_admin(gw, r)) return admin_reply;
    return Reply::fail(gateway_error("INVALID_REQUEST", "missing scope: operator.admin"));
  });
}

// One row of the table: how the gateway is scripted, what the command must answer, and how many
// requests that may take.
struct ProbeCase {
  const char* name;
  std::function<void(FakeGateway&)> script;
  std::string expected;
  // One request is the rule, because the first answer normally settles it. Rows where an admin
  // scope refusal leads to a second attempt say 2.
  std::size_t requests = 1;  // cron.runs requests the one call sent
};

class CronProbe : public ::testing::Test {
 protected:
  std::shared_ptr<platform::MemoryCredentialStore> secrets_ = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped_{secrets_};
};

TEST_F(CronProbe, EachReplyShapeGivesItsAnswer) {
  // Some scripts below capture this by reference, so it is declared before the table that holds
  // them. It shares its code, INVALID_REQUEST, with refusals that must stay errors; only the
  // message tells them apart.
  const Json unknown_method = gateway_error("INVALID_REQUEST", "unknown method: cron.runs");
  const std::vector<ProbeCase> cases = {
      {"empty entries",
       [](FakeGateway& gw) {
         // An empty list is enough for "true": the shape of the reply is tested, not whether any
         // run exists.
         gw.on("cron.runs", Reply::ok({{"entries", Json::array()}, {"hasMore", false}}));
       },
       "true"},
      {"entries with a run",
       [](FakeGateway& gw) {
         // The run and the paging fields make no difference to the answer, and hasMore does not
         // lead to a second request.
         gw.on("cron.runs", Reply::ok({{"entries", Json::array({{{"ts", 1}, {"jobId", "j"}, {"status", "ok"}}})},
                                       {"hasMore", true},
                                       {"nextOffset", 1}}));
       },
       "true"},
      {"entries null",
       [](FakeGateway& gw) {
         // A null `entries` counts as incompatible, just like a missing key or an object in its
         // place; only an array passes.
         gw.on("cron.runs", Reply::ok({{"entries", nullptr}}));
       },
       kIncompatible},
      {"entries missing", [](FakeGateway& gw) { gw.on("cron.runs", Reply::ok(Json::object())); }, kIncompatible},
      {"runs in place of entries",
       [](FakeGateway& gw) {
         gw.on("cron.runs", Reply::ok({{"runs", Json::array()}}));
       },
       kIncompatible},
      {"entries an object",
       [](FakeGateway& gw) {
         gw.on("cron.runs", Reply::ok({{"entries", Json::object()}}));
       },
       kIncompatible},
      {"a bare array", [](FakeGateway& gw) { gw.on("cron.runs", Reply::ok(Json::array())); }, kIncompatible},
      {"no payload", [](FakeGateway& gw) { gw.on("cron.runs", Reply::ok_without_payload()); }, kIncompatible},
      {"METHOD_NOT_FOUND in lower case",
       [](FakeGateway& gw) { gw.on("cron.runs", Reply::fail(gateway_error("method_not_found", "no such method"))); },
       "false"},
      {"unknown method, as the gateway says it over an admin connection",
       [](FakeGateway&) {},  // the fake's answer to a method it has no handler for
       "false"},
      {"another refusal is an error, not false",
       [](FakeGateway& gw) {
         // Same code as the unknown method reply but another message, so it comes back as the
         // gateway's own error. Answering "false" here would hide a bad request behind an
         // unsupported method.
         gw.on("cron.runs", Reply::fail(gateway_error("INVALID_REQUEST", "invalid cron.runs params: limit")));
       },
       R"(backend error (0): {"code":"INVALID_REQUEST","message":"invalid cron.runs params: limit"})"},
      {"scope refusal, then unknown over admin",
       [&](FakeGateway& gw) { refuse_without_admin(gw, Reply::fail(unknown_method)); }, "false", 2},
      {"scope refusal, then entries over admin",
       [](FakeGateway& gw) {
         // The first request is refused for its scope and the second, over admin, gets the
         // entries, so the answer is "true" after 2 requests.
         refuse_without_admin(gw, Reply::ok({{"entries", Json::array()}}));
       },
       "true", 2},
      {"scope refusal, then an incompatible reply over admin",
       [](FakeGateway& gw) {
         refuse_without_admin(gw, Reply::ok({{"runs", Json::array()}}));
       },
       kIncompatible, 2},
      {"a read scope refusal is not asked again",
       [](FakeGateway& gw) {
         // Only a missing operator.admin leads to a second attempt. This refusal names
         // operator.read, so it is passed on after one request.
         gw.on("cron.runs", Reply::fail(gateway_error("INVALID_REQUEST", "missing scope: operator.read")));
       },
       R"(backend error (0): {"code":"INVALID_REQUEST","message":"missing scope: operator.read"})"},
      {"scope refusal, and the device cannot have admin",
       [&](FakeGateway& gw) {
         refuse_without_admin(gw, Reply::fail(unknown_method));
         // Connects without the admin scope are accepted as usual and those asking for it are
         // refused. The first cron.runs therefore arrives and the second never does, which is why
         // this row keeps the default of 1 request.
         gw.on_connect([](const vel::testing::ConnectRecord& c) {
           if (std::find(c.scopes.begin(), c.scopes.end(), "operator.admin") == c.scopes.end())
             return vel::testing::friendly_connect(c);
           return vel::testing::refusal(gateway_error("NOT_PAIRED", "pairing required",
                                                      {{"code", "PAIRING_REQUIRED"}, {"reason", "scope-upgrade"}}));
         });
       },
       CoreError::admin_scope_required().display()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gateway and harness are new for each row, so request counts start from zero and no
    // connection is reused between rows.
    FakeGateway gw;
    c.script(gw);
    test::CommandHarness h(gw.url());
    EXPECT_EQ(answer(h.run("cron_output_compatible")), c.expected);
    const auto sent = gw.requests("cron.runs");
    // Must stop the test on a mismatch, because sent[0] and sent[1] are indexed below.
    ASSERT_EQ(sent.size(), c.requests);
    // Applied to each request, so the second attempt over admin has to carry the same params as
    // the first.
    for (const auto& r : sent) EXPECT_EQ(r.params, Json::parse(R"({"scope":"all","limit":1,"sortDir":"desc"})"));
    // JSON equality treats 1 and 1.0 as equal, so the comparison above would accept a float; this
    // pins the integer type on the wire.
    EXPECT_TRUE(sent[0].params["limit"].is_number_integer());
    // The order matters: the ordinary connection is tried first, and admin is asked for only after
    // the refusal.
    if (c.requests == 2) {
      EXPECT_FALSE(over_admin(gw, sent[0]));
      EXPECT_TRUE(over_admin(gw, sent[1]));
    }
  }
}

TEST_F(CronProbe, EveryCallAsksAgain) {
  // Both calls go through one harness, so a remembered answer would show up as a single request
  // instead of 2.
  FakeGateway gw;
  gw.on("cron.runs", Reply::ok({{"entries", Json::array()}}));
  test::CommandHarness h(gw.url());
  EXPECT_EQ(answer(h.run("cron_output_compatible")), "true");
  EXPECT_EQ(answer(h.run("cron_output_compatible")), "true");
  EXPECT_EQ(gw.requests("cron.runs").size(), 2u);
}

}  // namespace
}  // namespace vel::commands
