// The DingTalk recipient check of a proposed job, against the fake `dws` first on PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "vel/ccron/dingtalk_check.hpp"
#include "vel/testing/fake_dws.hpp"
#include "vel/testing/support.hpp"

namespace vel::ccron {
namespace {

using cron::DingtalkTargetKind;
using cron::DingtalkTargetStatus;
using vel::testing::FakeDws;
using namespace std::chrono_literals;

// Runs check_dingtalk_recipient on proposed specs and compares the spec or error that comes back,
// while FakeDws plays the dws command and records the calls made to it. A case builds its spec
// with spec_to and hands it to check, which runs the coroutine to its end. The fake has to exist
// and be scripted before check runs, because the lookup happens inside that call. Targets that
// already are user ids must be settled with no call; an employee number takes a sign-in status and
// then a search.
constexpr const char* kSignedIn = R"({"authenticated":true,"token_valid":true})";

// The mode, channel, target and target kind vary; the rest is fixed, so a comparison of whole
// specs shows any field the check changed by mistake. The account is "acc" even for routes without
// a channel.
ConversationalCronSpec spec_to(CronOutputMode mode, std::optional<std::string> channel,
                               std::optional<std::string> target, std::optional<DingtalkTargetKind> kind) {
  ConversationalCronSpec s;
  s.name = "n";
  s.schedule = {ConversationalCronSchedule::Cron{"0 9 * * *", "Asia/Shanghai"}};
  s.schedule_summary = "s";
  s.message = "m";
  s.conversation_title = "t";
  s.output = CronOutputConfig{mode, std::move(channel), std::string("acc"), std::move(target)};
  s.dingtalk_target_kind = kind;
  return s;
}

Result<ConversationalCronSpec> check(ConversationalCronSpec spec, cron::DwsOptions options = {}) {
  // Starts empty so that no placeholder Result is needed. It is dereferenced after run_coro
  // returns, so the coroutine must have finished and filled it by then.
  std::optional<Result<ConversationalCronSpec>> out;
  vel::testing::run_coro([&]() -> boost::asio::awaitable<void> {
    // The coroutine reaches spec, options and out through the lambda's references, so they and the
    // lambda itself must outlive it. That holds because run_coro is waited for inside this
    // function.
    out.emplace(co_await check_dingtalk_recipient(std::move(spec), options));
  });
  return std::move(*out);
}

// The text display() gives for an internal error: the prefix, then the sentence for the status.
std::string message_for(DingtalkTargetStatus s) { return "internal error: " + std::string(dingtalk_resolution_message(s)); }

TEST(DingtalkCheck, OtherRoutesPassUnchangedWithoutTheTool) {
  FakeDws dws;
  // The check needs both External mode and the channel "dingtalk-connector". The second spec has
  // an employee number but the channel "dingtalk", and the last has the right channel but mode
  // None, so both are left alone.
  const std::vector<ConversationalCronSpec> specs = {
      spec_to(CronOutputMode::Main, std::nullopt, std::nullopt, std::nullopt),
      spec_to(CronOutputMode::External, std::string("dingtalk"), std::string("1001"), DingtalkTargetKind::EmployeeNumber),
      spec_to(CronOutputMode::External, std::string("slack"), std::nullopt, std::nullopt),
      spec_to(CronOutputMode::None, std::string("dingtalk-connector"), std::nullopt, std::nullopt),
  };
  for (const auto& spec : specs) {
    // check takes its spec by value, so the original is still whole for the comparison below.
    auto checked = check(spec);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(*checked, spec);
  }
  EXPECT_TRUE(dws.calls().empty());
}

TEST(DingtalkCheck, UserIdTargetsResolveWithoutTheTool) {
  FakeDws dws;  // would fail every call: no scenario written
  struct Case {
    std::string target;
    std::optional<DingtalkTargetKind> kind;
    std::string expected;  // the target after the check, or the error's display text
  };
  // A target is trimmed and then needs either the prefix "user:" or the kind UserId: "u1" with
  // that kind becomes "user:u1". The prefix is case-sensitive, so "USER:u1" without a kind is
  // invalid input, and a bare "1001" without a kind is refused with a different error.
  const std::vector<Case> cases = {
      {"user:u1", std::nullopt, "user:u1"},
      {"  user:u1 ", std::nullopt, "user:u1"},
      {"user:u1", DingtalkTargetKind::UserId, "user:u1"},
      {"u1", DingtalkTargetKind::UserId, "user:u1"},
      {"USER:u1", std::nullopt, message_for(DingtalkTargetStatus::InvalidInput)},
      {"1001", std::nullopt,
       "internal error: \u8bf7\u8bf4\u660e\u63a5\u6536\u76ee\u6807\u662f\u4e2a\u4eba\u8d44\u6599\u4e2d\u7684\u9489"
       "\u9489\u53f7\uff0c\u8fd8\u662f\u5458\u5de5\u5de5\u53f7\u3002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto spec = spec_to(CronOutputMode::External, std::string("dingtalk-connector"), c.target, c.kind);
    auto checked = check(spec);
    // The expected text picks the branch: error texts begin with "internal error: ", so they
    // cannot be taken for a resolved target.
    if (c.expected.starts_with("user:")) {
      ASSERT_TRUE(checked) << checked.error();
      EXPECT_EQ(checked->output.target, c.expected);
      // The kind is filled in as UserId even where the case gave none.
      EXPECT_EQ(checked->dingtalk_target_kind, DingtalkTargetKind::UserId);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().display(), c.expected);
    }
  }
  // Case::target is a plain string and cannot express an absent target, so that input is tried
  // apart from the table.
  auto missing = check(spec_to(CronOutputMode::External, std::string("dingtalk-connector"), std::nullopt,
                               DingtalkTargetKind::UserId));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "internal error: \u9489\u9489\u5916\u90e8\u51fa\u53e3\u7f3a\u5c11\u63a5\u6536\u76ee\u6807\u3002");
  EXPECT_TRUE(dws.calls().empty());
}

TEST(DingtalkCheck, EmployeeNumberResolvedOnceThenStoredAsUserId) {
  FakeDws dws;
  dws.status().out(kSignedIn);
  dws.search().out(R"({"result":[{"userId":"u1"}]})");
  // The blanks around the number must not stop the lookup.
  auto proposed = check(spec_to(CronOutputMode::External, std::string("dingtalk-connector"), std::string(" 1001 "),
                                DingtalkTargetKind::EmployeeNumber));
  ASSERT_TRUE(proposed) << proposed.error();
  EXPECT_EQ(proposed->output.target, "user:u1");
  EXPECT_EQ(proposed->dingtalk_target_kind, DingtalkTargetKind::UserId);
  // One call for the sign-in status and one for the search. The count is the baseline for the
  // second check below.
  ASSERT_EQ(dws.calls().size(), 2u);
  // The check at confirmation finds the stored user id and runs nothing.
  auto confirmed = check(*proposed);
  ASSERT_TRUE(confirmed) << confirmed.error();
  EXPECT_EQ(*confirmed, *proposed);
  EXPECT_EQ(dws.calls().size(), 2u);
}

TEST(DingtalkCheck, EachFailedResolutionHasItsSentence) {
  struct Case {
    DingtalkTargetStatus status;
    // Prepares the fake for one case; an empty script means the case must fail without a prepared
    // answer.
    std::function<void(FakeDws&)> script;
    std::string value = "1001";
    std::string sentence;
    FakeDws::Install install = FakeDws::Install::executable;
  };
  // Builds a script that signs in first, so that the failure comes from the search reply. The
  // inner lambda copies just the pointer, which is fine for the string literals passed here.
  const auto search = [](const char* out) {
    return [out](FakeDws& d) {
      d.status().out(kSignedIn);
      d.search().out(out);
    };
  };
  // The shape of the search reply decides between near neighbours: an empty list is NotFound, two
  // users are Ambiguous, and an object where the list belongs is ProviderUnavailable.
  const std::vector<Case> cases = {
      {DingtalkTargetStatus::InvalidInput, [](FakeDws&) {}, "-1",
       "\u9489\u9489\u53f7\u6216\u5de5\u53f7\u683c\u5f0f\u65e0\u6548\uff0c\u8bf7\u68c0\u67e5\u540e\u91cd\u65b0\u53d1"
       "\u9001\u3002"},
      {DingtalkTargetStatus::ResolverUnavailable, [](FakeDws&) {}, "1001",
       "\u65e0\u6cd5\u89e3\u6790\u9489\u9489\u5de5\u53f7\uff1a\u672c\u673a\u672a\u5b89\u88c5\u6216\u65e0\u6cd5\u8c03"
       "\u7528 DWS\uff0c\u8bf7\u5148\u914d\u7f6e\u9489\u9489\u8fde\u63a5\u540e\u91cd\u8bd5\u3002",
       FakeDws::Install::missing},
      {DingtalkTargetStatus::NotAuthenticated, [](FakeDws& d) { d.status().out(R"({"authenticated":false})"); },
       "1001",
       "\u65e0\u6cd5\u89e3\u6790\u9489\u9489\u5de5\u53f7\uff1a\u5f53\u524d\u672a\u767b\u5f55\u9489\u9489\u5f00\u653e"
       "\u80fd\u529b\uff0c\u8bf7\u5148\u5b8c\u6210\u6388\u6743\u540e\u91cd\u8bd5\u3002"},
      {DingtalkTargetStatus::PermissionDenied, search(R"({"success":false,"errorCode":"60011"})"), "1001",
       "\u65e0\u6cd5\u89e3\u6790\u9489\u9489\u5de5\u53f7\uff1a\u5f53\u524d\u5e94\u7528\u6ca1\u6709\u901a\u8baf\u5f55"
       "\u67e5\u8be2\u6743\u9650\uff0c\u8bf7\u7ba1\u7406\u5458\u5f00\u901a\u5458\u5de5\u4fe1\u606f\u67e5\u8be2\u6743"
       "\u9650\u540e\u91cd\u8bd5\u3002"},
      {DingtalkTargetStatus::NotFound, search(R"({"result":[]})"), "1001",
       "\u6ca1\u6709\u627e\u5230\u8be5\u5de5\u53f7\u5bf9\u5e94\u7684\u9489\u9489\u7528\u6237\uff0c\u8bf7\u6838\u5bf9"
       "\u5de5\u53f7\u3002"},
      {DingtalkTargetStatus::Ambiguous, search(R"({"result":[{"userId":"u1"},{"userId":"u2"}]})"), "1001",
       "\u8be5\u5de5\u53f7\u5339\u914d\u5230\u591a\u4e2a\u9489\u9489\u7528\u6237\uff0c\u65e0\u6cd5\u5b89\u5168\u6295"
       "\u9001\uff0c\u8bf7\u6539\u7528\u4e2a\u4eba\u8d44\u6599\u4e2d\u7684\u9489\u9489\u53f7\u3002"},
      {DingtalkTargetStatus::Timeout, [](FakeDws& d) { d.status().sleep_seconds(60).out(kSignedIn); }, "1001",
       "\u67e5\u8be2\u9489\u9489\u5de5\u53f7\u8d85\u65f6\uff0c\u8bf7\u7a0d\u540e\u91cd\u8bd5\u3002"},
      {DingtalkTargetStatus::ProviderUnavailable, search(R"({"result":{}})"), "1001",
       "\u9489\u9489\u901a\u8baf\u5f55\u670d\u52a1\u5f53\u524d\u4e0d\u53ef\u7528\uff0c\u8bf7\u68c0\u67e5\u6e20\u9053"
       "\u8fde\u63a5\u6216\u7a0d\u540e\u91cd\u8bd5\u3002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(cron::to_string(c.status));
    // The sentence is checked at its source first, so a failure further down points at the
    // resolution and not at the wording.
    EXPECT_EQ(dingtalk_resolution_message(c.status), c.sentence);
    // A new fake for each case keeps scripts and recorded calls from leaking into the next one.
    FakeDws dws(c.install);
    c.script(dws);
    const auto spec = spec_to(CronOutputMode::External, std::string("dingtalk-connector"), c.value,
                              DingtalkTargetKind::EmployeeNumber);
    // The fake sleeps 60 s in the timeout case, so 200 ms is sure to run out first. The others get
    // 10 s, so that a slow machine does not turn their failure into a timeout.
    auto checked = check(spec, {.time_limit = c.status == DingtalkTargetStatus::Timeout ? 200ms : 10s});
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), CoreError::internal(c.sentence));
  }
  EXPECT_EQ(dingtalk_resolution_message(DingtalkTargetStatus::Resolved), "");
}

}  // namespace
}  // namespace vel::ccron
