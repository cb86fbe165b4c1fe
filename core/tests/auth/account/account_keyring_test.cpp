// Sign-in and sign-out against the real Secret Service (gnome-keyring on a private session bus)
// and the fake account service, checked from outside with secret-tool.

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "vel/auth/device_flow.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/auth/token_refresh.hpp"
#include "vel/platform/secret_service_store.hpp"
#include "vel/testing/child_process.hpp"

namespace vel::auth {
namespace {

using namespace std::chrono_literals;

using test::Loop;
using vel::testing::AccountReply;
using vel::testing::FakeAccountService;

// Signs in and out through the real credential store and looks at the result with a separate
// program, so a mistake shared by the code that saves and the code that loads cannot hide.
// secret_tool_lookup runs that program and returns its exit code and output in the struct below.
// The fixture gives each test an entry name of its own, puts it in force through the environment
// and removes the entry afterwards. Both tests look up the entry before and after the step that
// should change it.
struct Lookup {
  // Stays at -1 if the tool could not be started, ran out of time or did not exit normally, so
  // such a run matches neither 0 (found) nor 1 (no such entry).
  int exit_code = -1;
  std::string out;
};

// What `secret-tool lookup service <service> account auth_token` prints.
Lookup secret_tool_lookup(const std::string& service) {
  // Must outlive the run below, which is given its path.
  vel::testing::TempDir scratch;
  auto run = vel::testing::run_command({.program = "/usr/bin/secret-tool",
                                        .args = {"lookup", "service", service, "account", "auth_token"},
                                        .env = vel::testing::inherited_env()},
                                       scratch.path(), 60s);
  Lookup r;
  if (!run || run->timed_out) return r;
  r.exit_code = run->status.exited() ? run->status.code : -1;
  r.out = std::move(run->out);
  return r;
}

class AccountKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Guards against a run on some other store, where the lookups from outside would say nothing
    // about the code. A fatal failure here also skips the test body.
    ASSERT_NE(dynamic_cast<platform::SecretServiceStore*>(platform::credential_store().get()), nullptr);
  }
  // Runs after a failed test too, so no entry is left in the keyring. The result is dropped
  // because the entry may be gone already.
  void TearDown() override { (void)platform::SecretServiceStore().remove(service_, kAuthTokenAccount); }

  // Padded on purpose: the name in force is the trimmed one.
  const std::string service_ = "vel-account-keyring-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // Built from service_, which therefore has to be declared first. The lookups use the unpadded
  // name, so they find the entry only if the padding was trimmed.
  vel::testing::ScopedEnv env_{"VEL_KEYRING_SERVICE", ("  " + service_ + " ").c_str()};
  Loop loop_;
};

TEST_F(AccountKeyringTest, DeviceFlowStoresTheCompactTokenUnderTheConfiguredName) {
  // Two pending replies and then the completed one make the three polls counted below. A lifetime
  // of 0 is what turns expires_at into null in the stored text.
  FakeAccountService fake({.pending_polls = 2, .token_lifetime = 0});
  const auto svc = test::service_at(fake.base_url());
  auto session = loop_.run([svc] { return start_device_flow(svc, "zh-CN"); });
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(secret_tool_lookup(service_).exit_code, 1) << "nothing stored before completion";

  // Shortens the pause between polls; the clocks keep their defaults here.
  const DeviceFlowWait wait{.poll_interval = 10ms};
  auto signed_in = loop_.run([svc, s = *session, wait] { return complete_device_flow(svc, s, wait); });
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ(fake.count("/api/auth/device-poll"), 3u);

  const auto stored = secret_tool_lookup(service_);
  EXPECT_EQ(stored.exit_code, 0);
  // Compares the whole text, so a change in key order, spacing or null handling shows up as a
  // changed storage format.
  EXPECT_EQ(stored.out, R"({"access_token":")" + signed_in->access_token + R"(","refresh_token":")" +
                            *signed_in->refresh_token + R"(","expires_at":null,"user_display_name":"Test User"})");
  EXPECT_TRUE(fake.access_token_known(signed_in->access_token));
  auto loaded = load_auth_token();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, *signed_in);
}

TEST_F(AccountKeyringTest, ARefusedRefreshSignsOut) {
  FakeAccountService fake;
  const auto svc = test::service_at(fake.base_url());
  // The token ran out a minute ago, which forces a refresh, and the fake did not issue this
  // refresh token, so it turns the request down.
  ASSERT_TRUE(save_auth_token(test::token("at", "rt-unknown-to-the-service", unix_seconds_now() - 60)));
  ASSERT_EQ(secret_tool_lookup(service_).exit_code, 0);

  async::AsyncMutex lock;
  auto valid = loop_.run([svc, &lock] { return valid_access_token(svc, lock); });
  // A refused refresh is not an error: the call succeeds and holds no token, which tells the
  // caller that nobody is signed in.
  ASSERT_TRUE(valid) << valid.error();
  EXPECT_FALSE(*valid);
  EXPECT_EQ(fake.count("/api/auth/refresh"), 1u);
  EXPECT_EQ(secret_tool_lookup(service_).exit_code, 1) << "the entry is gone";
  auto loaded = load_auth_token();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
}

}  // namespace
}  // namespace vel::auth
