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
       "Node.js was not found. Install Node 22 (e.g. run `winget install OpenJS.NodeJS.LTS` in PowerShell), "
       "reopen your terminal, then retry setup."},
      {CoreError::admin_scope_required(),
       "operator.admin required \u2014 this device isn't approved for admin actions. Approve it on your gateway "
       "(grant the device operator.admin), then retry."},
      {CoreError::internal("json: eof"), "internal error: json: eof"},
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
}

TEST(SpawnBlocking, RunsOffTheCallerAndMapsAThrow) {
  testing::run_coro([]() -> boost::asio::awaitable<void> {
    auto caller = std::this_thread::get_id();
    auto ok = co_await async::spawn_blocking([caller]() -> Result<bool> { return std::this_thread::get_id() != caller; });
    EXPECT_TRUE(ok.has_value() && *ok);
    auto bad = co_await async::spawn_blocking([]() -> Result<int> { throw std::runtime_error("boom"); });
    EXPECT_FALSE(bad.has_value());
    if (!bad) {
      EXPECT_EQ(bad.error().display(), "internal error: spawn_blocking joined with error: task panicked: boom");
    }
  });
}

}  // namespace
}  // namespace vel
