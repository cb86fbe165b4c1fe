// The typed profile fetch: the token comes from the check-and-refresh, the GET carries it, and
// the replies map as the provisioning code expects. (The page's pass-through reads are tested
// through their commands.)

#include "vel/auth/account_data.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "vel/auth/account_http.hpp"

namespace vel::auth {
namespace {

using namespace std::chrono_literals;

using test::Loop;
using test::token;
using vel::testing::AccountReply;
using vel::testing::FakeAccountService;
namespace fake = vel::testing;

// Runs the typed profile fetch against a fake account service, with the token store in memory. A
// test stores a token, or leaves the store empty, sets the fake's replies and calls the fixture's
// fetch(), which blocks until the coroutine has ended. It then checks the result and, where they
// matter, the requests that arrived and what the store still holds. The clock is fixed at the
// number below, so whether a token is due depends only on the expiry a test gives it. The last
// test calls the error mapping directly, without a service.
constexpr std::int64_t kNow = 2'000'000;

// Members are initialised in the order they stand, so fake must come before svc, which takes its
// base URL. mem stands first and is therefore destroyed last, after the loop has joined its
// threads.
struct FetchProfileTest : ::testing::Test {
  test::MemoryStore mem;
  Loop loop;
  FakeAccountService fake;
  AccountService svc = test::service_at(fake.base_url());
  async::AsyncMutex lock;

  Result<Profile> fetch() {
    return loop.run([this] { return fetch_profile(svc, lock, [] { return kNow; }); });
  }
};

TEST_F(FetchProfileTest, ADueTokenIsRefreshedFirstAndTheGetCarriesTheNewOne) {
  // The expiry is still 60 s ahead of kNow, yet a refresh is expected: a token counts as due some
  // time before it runs out.
  mem.put(token("old", "rt-old", kNow + 60));
  fake.on("POST", "/api/auth/refresh", fake::refreshed("fresh", "rt-2", 3600));
  fake.on("GET", "/api/user/profile",
          AccountReply::json({{"user_id", "u1"},
                              {"membership", {{"level", "pro"}, {"expires_at", 1700000000}}},
                              {"api_keys", {{{"key", "sk-1"}, {"status", 1}}}}}));
  auto profile = fetch();
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->user_id, "u1");
  ASSERT_TRUE(profile->membership);
  EXPECT_EQ(profile->membership->level, "pro");
  ASSERT_EQ(profile->api_keys.size(), 1u);
  EXPECT_EQ(profile->api_keys[0].key, "sk-1");

  // The list without a path filter holds every request in order of arrival, so it proves both that
  // the refresh came first and that nothing else was sent.
  const auto order = fake.requests();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0].path, "/api/auth/refresh");
  EXPECT_EQ(order[1].path, "/api/user/profile");
  EXPECT_EQ(order[1].method, "GET");
  EXPECT_EQ(order[1].bearer(), "fresh");
  // The refresh runs under this lock; left locked, it would block the next caller that needs a
  // token.
  EXPECT_FALSE(lock.is_locked());
}

TEST_F(FetchProfileTest, FailureTable) {
  struct Case {
    const char* name;
    bool has_token;
    AccountReply reply;
    // Compared as a prefix, so the rows about bad bodies do not depend on the JSON parser's own
    // wording.
    std::string expected;
    std::size_t gets;
  };
  const Case cases[] = {
      {"no token: nothing sent", false, AccountReply::json(nlohmann::json::object()), "not authenticated", 0},
      {"401", true, AccountReply::error(401, "unauthorized"), "not authenticated", 1},
      {"500 with text", true, AccountReply::text(500, "short"), "backend error (500): /api/user/profile: short", 1},
      {"503 empty", true, AccountReply::text(503, ""), "backend error (503): /api/user/profile: ", 1},
      {"null api_keys", true, AccountReply::json({{"api_keys", nullptr}}), "auth error: bad profile body: ", 1},
      {"not JSON", true, AccountReply::text(200, "<html>"), "auth error: bad profile body: ", 1},
  };
  // Without an expiry the token is not due, so no row starts a refresh before its GET.
  const AuthToken stored = token("at", "rt", std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)mem.store->remove("vel-account-test", kAuthTokenAccount);
    if (c.has_token) mem.put(stored);
    fake.on("GET", "/api/user/profile", c.reply);
    // The fake keeps counting across the rows, so each row compares with the count from just
    // before its own fetch.
    const auto before = fake.count("/api/user/profile");
    auto profile = fetch();
    ASSERT_FALSE(profile);
    EXPECT_TRUE(profile.error().display().starts_with(c.expected)) << profile.error();
    EXPECT_EQ(fake.count("/api/user/profile") - before, c.gets);
    if (c.has_token) {
      EXPECT_EQ(mem.stored(), *write_auth_token_json(stored)) << "a refusal does not sign out";
    }
  }
  // Holds for the 401 row too: a refused GET is reported as it is, with no refresh and no second
  // try.
  EXPECT_EQ(fake.count("/api/auth/refresh"), 0u);
}

// What the service sends back goes into error texts cut short, and a reply body past the
// client's limit is not read on.
TEST_F(FetchProfileTest, LongBodiesAreCutOrRefused) {
  mem.put(token("at", "rt", std::nullopt));
  const std::string long_text(100'000, 'x');
  fake.on("GET", "/api/user/profile", AccountReply::text(500, long_text));
  auto profile = fetch();
  ASSERT_FALSE(profile);
  const std::string text = profile.error().display();
  EXPECT_TRUE(text.starts_with("backend error (500): /api/user/profile: xxxx")) << text.substr(0, 80);
  // The suffix gives the full length of the body, not of the part kept: 100000 here, while the
  // whole text stays under 1000 bytes.
  EXPECT_TRUE(text.ends_with("… (100000 bytes)")) << text.substr(text.size() - 40);
  EXPECT_LT(text.size(), 1000u);

  // One byte over the limit is enough. The status is 200, so the refusal comes from the size alone
  // and counts as a transport failure, not as a bad profile body.
  fake.on("GET", "/api/user/profile", AccountReply::text(200, std::string(kDefaultMaxResponseBody + 1, 'y')));
  profile = fetch();
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error().display(),
            fmt::format("backend unreachable: response body larger than {} bytes", kDefaultMaxResponseBody));
}

// The cut applies to the message inside the JSON error as well: the suffix counts its 5000 bytes,
// not the size of the whole body.
TEST(ServerErrorText, TheServicesWordsAreCutShort) {
  const nlohmann::json body = {{"error", "overloaded"}, {"message", std::string(5000, 'm')}};
  const std::string text = server_error_to_core(503, body.dump()).display();
  EXPECT_TRUE(text.starts_with("backend error (503): overloaded: mmm")) << text.substr(0, 80);
  EXPECT_TRUE(text.ends_with("… (5000 bytes)"));
  EXPECT_LT(text.size(), 1000u);
}

}  // namespace
}  // namespace vel::auth
