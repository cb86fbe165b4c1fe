// resolve_dingtalk_cron_target through the command table, with the fake `dws` first on PATH:
// the statuses come back as values, a malformed input is refused before anything runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_harness.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/fake_dws.hpp"

namespace vel::commands {
namespace {

using nlohmann::json;
using vel::testing::FakeDws;

constexpr const char* kCommand = "resolve_dingtalk_cron_target";
constexpr const char* kSignedIn = R"({"authenticated":true,"token_valid":true})";

// Puts a success (its compact JSON dump) and a failure (its display text) into one string, so a
// single comparison tests both. A status that came back as an error would not match the JSON text
// a case expects.
std::string answer(const CommandResult& r) { return r ? r->dump() : r.error().display(); }

class DingtalkCommand : public ::testing::Test {
 protected:
  // Wraps the value under the `input` key the command reads. A test for the missing key itself has
  // to call the harness directly.
  std::string resolve(json input) { return answer(h_.run(kCommand, json{{"input", std::move(input)}})); }

  // Members are built in this order and destroyed in reverse: the store exists before scoped_
  // takes it, and the harness lives wholly inside scoped_'s lifetime.
  std::shared_ptr<platform::MemoryCredentialStore> secrets_ = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped_{secrets_};
  test::CommandHarness h_{"ws://127.0.0.1:9"};
};

TEST_F(DingtalkCommand, StatusesAreTheCommandsValue) {
  struct Case {
    const char* name;
    json input;
    const char* status_out;  // null: the tool must not run
    const char* search_out;
    std::string expected;
  };
  // The first row shows trimming: "  user:abc_01 " resolves to "user:abc_01" with no lookup. The
  // prefix is matched by case, so "USER:abc" is refused, and "--format" is refused before it could
  // become an argument of the tool.
  const std::vector<Case> cases = {
      {"user id", {{"kind", "user_id"}, {"value", "  user:abc_01 "}}, nullptr, nullptr,
       R"({"status":"resolved","target":"user:abc_01"})"},
      {"user id with a capital prefix", {{"kind", "user_id"}, {"value", "USER:abc"}}, nullptr, nullptr,
       R"({"status":"invalid_input"})"},
      {"number that looks like an option", {{"kind", "employee_number"}, {"value", "--format"}}, nullptr, nullptr,
       R"({"status":"invalid_input"})"},
      {"one user", {{"kind", "employee_number"}, {"value", "1001"}, {"extra", true}}, kSignedIn,
       R"({"result":[{"userId":"u1"}]})", R"({"status":"resolved","target":"user:u1"})"},
      {"two users", {{"kind", "employee_number"}, {"value", "1001"}}, kSignedIn,
       R"({"result":[{"userId":"u1"},{"userId":"u2"}]})", R"({"status":"ambiguous"})"},
      {"not signed in", {{"kind", "employee_number"}, {"value", "1001"}}, R"({"authenticated":false})", nullptr,
       R"({"status":"not_authenticated"})"},
      {"no such person", {{"kind", "employee_number"}, {"value", "1001"}}, kSignedIn, R"({"result":[]})",
       R"({"status":"not_found"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake for each case, so scripted output and recorded calls do not carry over to the
    // next one.
    FakeDws dws;
    if (c.status_out) dws.status().out(c.status_out);
    if (c.search_out) dws.search().out(c.search_out);
    EXPECT_EQ(resolve(c.input), c.expected);
    if (!c.status_out) {
      EXPECT_TRUE(dws.calls().empty());
    }
  }
  // Built after the loop, when no other fake is alive. A tool that cannot be found is a status
  // too, not a command error.
  FakeDws missing(FakeDws::Install::missing);
  EXPECT_EQ(resolve({{"kind", "employee_number"}, {"value", "1001"}}), R"({"status":"resolver_unavailable"})");
}

TEST_F(DingtalkCommand, MalformedInputIsRefusedBeforeAnythingRuns) {
  FakeDws dws;
  // Scripted as signed in, so the sign-in check could not be what stops a lookup; only the refusal
  // of the input explains an empty call list.
  dws.status().out(kSignedIn);
  const std::string prefix = "invalid args `input` for command `resolve_dingtalk_cron_target`: ";
  // Bypasses resolve(), which would add the `input` key that must be absent here.
  EXPECT_EQ(answer(h_.run(kCommand, json::object())),
            prefix + "command resolve_dingtalk_cron_target missing required key input");
  EXPECT_EQ(resolve({{"value", "1001"}}), prefix + "missing field `kind`");
  EXPECT_EQ(resolve({{"kind", "phone"}, {"value", "1001"}}),
            prefix + "unknown variant `phone`, expected `user_id` or `employee_number`");
  EXPECT_EQ(resolve({{"kind", "employee_number"}}), prefix + "missing field `value`");
  EXPECT_EQ(resolve("1001"), prefix + "invalid type: string \"1001\", expected struct ResolveDingtalkTargetInput");
  // One check covers all five calls above, since they share this fake.
  EXPECT_TRUE(dws.calls().empty());
}

}  // namespace
}  // namespace vel::commands
