#include "vel/client/error.hpp"

#include <gtest/gtest.h>

#include <boost/asio/use_awaitable.hpp>

#include "vel/async/blocking.hpp"
#include "vel/testing/support.hpp"

namespace vel {
namespace {

TEST(CoreError, DisplayTexts) {
  const struct {
    CoreError error;
    std::string text;
  } cases[] = {
      {CoreError::not_authenticated(), "not authenticated"},
      {CoreError::backend_unreachable("dns"), "backend unreachable: dns"},
      {CoreError::backend(0, "x"), "backend error (0): x"},
      {CoreError::backend(503, "busy"), "backend error (503): busy"},
      {CoreError::auth("expired"), "auth error: expired"},
      {CoreError::storage(DbError{1, 1, "no such table: t"}), "storage error: no such table: t"},
      {CoreError::keychain("locked"), "keychain error: locked"},
      {CoreError::cancelled(), "cancelled"},
      {CoreError::tool("npm failed: 1"), "tool execution failed: npm failed: 1"},
      {CoreError::node_missing(),
       "Node.js was not found. Install Node 24 or 22 (with your distribution's package manager, or the Linux "
       "download from nodejs.org), reopen your terminal, then retry setup."},
      {CoreError::admin_scope_required(),
       "operator.admin required \u2014 this device isn't approved for admin actions. Approve it on your gateway "
       "(grant the device operator.admin), then retry."},
      {CoreError::internal("json: eof"), "internal error: json: eof"},
      {CoreError::connect_rejected({{"code", "NOT_PAIRED"}, {"message", "m"}}),
       R"(auth error: connect rejected: {"code":"NOT_PAIRED","message":"m"})"},
      {CoreError::request_refused({{"message", "m"}, {"code", "INVALID_REQUEST"}}),
       R"(backend error (0): {"code":"INVALID_REQUEST","message":"m"})"},
      {CoreError::request_refused("plain text"), R"(backend error (0): "plain text")"},
      {CoreError::Gateway{CoreError::Gateway::Stage::Connect, {{"code", "X"}}, "waiting"},
       R"(auth error: connect rejected: waiting: {"code":"X"})"},
      {CoreError::blocking_task_failed("task panicked: boom"),
       "internal error: spawn_blocking joined with error: task panicked: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.display(), c.text);
  }
}

TEST(CoreError, DebugFormNamesVariantAndPayload) {
  EXPECT_EQ(CoreError::internal("a \"b\"").debug(), "Internal(\"a \\\"b\\\"\")");
  EXPECT_EQ(CoreError::backend(0, "x").debug(), "Backend { status: 0, message: \"x\" }");
  EXPECT_EQ(CoreError::cancelled().debug(), "Cancelled");
  // A gateway refusal as the auth or backend error it shows as.
  EXPECT_EQ(CoreError::connect_rejected({{"code", "X"}}).debug(), R"(Auth("connect rejected: {\"code\":\"X\"}"))");
  EXPECT_EQ(CoreError::request_refused({{"code", "X"}}).debug(), R"(Backend { status: 0, message: "{\"code\":\"X\"}" })");
  // A blocking task that threw as the internal error it shows as.
  EXPECT_EQ(CoreError::blocking_task_failed("task panicked: boom").debug(),
            R"(Internal("spawn_blocking joined with error: task panicked: boom"))");
}

// The members of a refusal as the gateway sends them; one of another type reads as missing.
TEST(CoreError, GatewayRefusalMembers) {
  const CoreError e = CoreError::connect_rejected(
      {{"code", "INVALID_REQUEST"},
       {"message", "unauthorized: device token mismatch (rotate/reissue device token)"},
       {"details", {{"code", "AUTH_DEVICE_TOKEN_MISMATCH"}, {"authReason", "device_token_mismatch"}}}});
  const auto* g = e.connect_refusal();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(e.request_refusal(), nullptr);
  EXPECT_EQ(g->code(), "INVALID_REQUEST");
  EXPECT_EQ(g->message(), "unauthorized: device token mismatch (rotate/reissue device token)");
  EXPECT_EQ(g->detail_code(), "AUTH_DEVICE_TOKEN_MISMATCH");
  EXPECT_EQ(g->detail("authReason"), "device_token_mismatch");
  EXPECT_TRUE(g->names("AUTH_DEVICE_TOKEN_MISMATCH"));
  EXPECT_TRUE(g->names("INVALID_REQUEST"));
  EXPECT_FALSE(g->names("device_token_mismatch"));
  EXPECT_EQ(g->retryable(), std::nullopt);

  const CoreError starting = CoreError::connect_rejected(
      {{"code", "UNAVAILABLE"}, {"retryable", true}, {"retryAfterMs", 500}, {"details", "not an object"}});
  EXPECT_EQ(starting.connect_refusal()->retryable(), true);
  EXPECT_EQ(starting.connect_refusal()->retry_after_ms(), 500);
  EXPECT_EQ(starting.connect_refusal()->details(), nullptr);
  EXPECT_EQ(starting.connect_refusal()->detail_code(), "");

  const CoreError odd = CoreError::request_refused({{"code", 7}, {"message", nullptr}, {"details", {{"code", 1}}}});
  EXPECT_EQ(odd.request_refusal()->code(), "");
  EXPECT_EQ(odd.request_refusal()->message(), "");
  EXPECT_EQ(odd.request_refusal()->detail_code(), "");
  EXPECT_EQ(CoreError::request_refused(nlohmann::json::array({"NOT_PAIRED"})).request_refusal()->code(), "");
}

TEST(SpawnBlocking, RunsOffTheCallerAndMapsAThrow) {
  testing::run_coro([]() -> boost::asio::awaitable<void> {
    auto caller = std::this_thread::get_id();
    auto ok = co_await async::spawn_blocking([caller]() -> Result<bool> { return std::this_thread::get_id() != caller; });
    EXPECT_TRUE(ok.has_value() && *ok);
    auto bad = co_await async::spawn_blocking([]() -> Result<int> { throw std::runtime_error("boom"); });
    EXPECT_FALSE(bad.has_value());
    if (!bad) {
      EXPECT_TRUE(bad.error().is<CoreError::BlockingTaskFailed>());
      EXPECT_EQ(bad.error().display(), "internal error: spawn_blocking joined with error: task panicked: boom");
    }
  });
}

}  // namespace
}  // namespace vel
