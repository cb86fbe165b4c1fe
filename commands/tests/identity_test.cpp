/*
 * Checks through the command table that asking for the pairing id gives null and leaves the
 * credential store empty until a connect has made a key, and that a failed store read comes back
 * as the command's error.
 */
#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "vel/connection/manager.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/fake_gateway.hpp"

namespace vel::commands {
namespace {

TEST(IdentityCommands, PairingIdAppearsOnlyOnceAKeyExists) {
  auto store = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped(store);
  vel::testing::FakeGateway gw;
  test::CommandHarness h(gw.url());

  auto machine = h.run("device_id");
  ASSERT_TRUE(machine);
  EXPECT_TRUE(machine->is_string());
  EXPECT_FALSE(machine->get<std::string>().empty());

  auto before = h.run("pairing_device_id");
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->is_null());            // no key yet, and asking made none
  EXPECT_EQ(store->size(), 0u);

  ASSERT_TRUE(h.run("connect_gateway"));     // the first connect creates the key
  auto after = h.run("pairing_device_id");
  ASSERT_TRUE(after);
  ASSERT_TRUE(after->is_string());
  EXPECT_EQ(after->get<std::string>(), gw.connects().at(0).device_id);

  // Only the next Get fails. The command answered with an id just above, so the error shows that
  // it reads the store again on each call instead of remembering the id.
  store->fail_next(platform::MemoryCredentialStore::Op::Get, platform::StoreError::platform_failure("locked"));
  auto failed = h.run("pairing_device_id");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "keychain error: Platform secure storage failure: locked");
}

}  // namespace
}  // namespace vel::commands
