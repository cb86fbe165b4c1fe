// The credential-store helpers against the real Secret Service (gnome-keyring on a private
// session bus). Each test works under its own service name and removes its entries afterwards.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "vel/auth/keychain.hpp"
#include "vel/platform/secret_service_store.hpp"
#include "vel/testing/support.hpp"

namespace vel::auth {
namespace {

using vel::testing::ScopedEnv;

// How many of our items another Secret Service client finds under `service`.
int items_under(const std::string& service) {
  // Built once and kept for the whole run. The value-initialised rest matters: the first attribute
  // without a name ends the list, and zero flags make libsecret match the schema name as well.
  static const SecretSchema schema = [] {
    SecretSchema out{};
    out.name = platform::SecretServiceStore::kSecretSchemaName;
    out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  // Only the service is constrained, so items of any account under it are counted. The trailing
  // nullptr ends the variable argument list.
  g_autoptr(GHashTable) attrs = secret_attributes_build(&schema, "service", service.c_str(), nullptr);
  g_autoptr(GError) error = nullptr;
  // Without SECRET_SEARCH_ALL the search stops at the first match, and duplicates would go
  // unnoticed.
  GList* items = secret_service_search_sync(nullptr, &schema, attrs, SECRET_SEARCH_ALL, nullptr, &error);
  // The message is read only when the comparison fails, that is, when error is not null.
  EXPECT_EQ(error, nullptr) << error->message;
  const int n = static_cast<int>(g_list_length(items));
  // Releases the list and the reference held on each item, so the length has to be taken before.
  g_list_free_full(items, g_object_unref);
  return n;
}

// Flattens the three outcomes into one string for comparison; the angle brackets set "none" and
// errors apart from stored text.
std::string shown(const Result<std::optional<std::string>>& r) {
  if (!r) return "<" + r.error().display() + ">";
  return r->value_or("<none>");
}

// env_ takes its value from service_, so the two names must be declared before it. unique() may
// run in the member initialisers because it uses no other member and googletest already knows the
// current test when it builds the fixture.
class KeychainKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test if another store is active, since passing on that one would say nothing about
    // the keyring. TearDown still runs after this failure.
    ASSERT_NE(dynamic_cast<platform::SecretServiceStore*>(platform::credential_store().get()), nullptr);
  }

  void TearDown() override {
    // Addresses both services by name, so cleaning up doesn't depend on the environment variable.
    // Removing an entry that a test never made is normal, hence the ignored results.
    platform::SecretServiceStore store;
    for (const auto& service : {service_, other_})
      for (auto account : {kSigningKeyAccount, kGatewayDeviceTokenAccount, kAuthTokenAccount})
        (void)store.remove(service, account);
  }

  // The process id separates parallel runs and the test name separates tests: process 4321 could
  // get "vel-test-4321-DeviceTokenRoundTrip-other".
  std::string unique(const char* suffix) const {
    return "vel-test-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
  }

  const std::string service_ = unique("");
  const std::string other_ = unique("-other");
  ScopedEnv env_{"VEL_KEYRING_SERVICE", service_.c_str()};
};

TEST_F(KeychainKeyringTest, DeviceTokenRoundTrip) {
  EXPECT_EQ(shown(load_gateway_device_token()), "<none>");
  // Deleting what isn't there succeeds, both before the first save and after a delete.
  EXPECT_TRUE(delete_gateway_device_token());

  ASSERT_TRUE(save_gateway_device_token("device-token-1"));
  EXPECT_EQ(shown(load_gateway_device_token()), "device-token-1");

  ASSERT_TRUE(delete_gateway_device_token());
  EXPECT_EQ(shown(load_gateway_device_token()), "<none>");
  EXPECT_TRUE(delete_gateway_device_token());
  EXPECT_EQ(items_under(service_), 0);
}

TEST_F(KeychainKeyringTest, SaveReplacesAndKeepsOneItem) {
  ASSERT_TRUE(save_gateway_device_token("first"));
  ASSERT_TRUE(save_gateway_device_token("second"));
  ASSERT_TRUE(save_gateway_device_token("third"));
  EXPECT_EQ(shown(load_gateway_device_token()), "third");
  // Reading "third" back would also work with two stale items beside it; the count shows that
  // saving replaces.
  EXPECT_EQ(items_under(service_), 1);
}

TEST_F(KeychainKeyringTest, ServiceNameFromTheEnvironmentIsHonoured) {
  ASSERT_TRUE(save_gateway_device_token("token-of-a"));
  {
    ScopedEnv b("VEL_KEYRING_SERVICE", other_.c_str());
    EXPECT_EQ(shown(load_gateway_device_token()), "<none>");
    // Comes before the save on purpose: if the changed name were ignored, this would delete
    // token-of-a and the later read would fail.
    EXPECT_TRUE(delete_gateway_device_token());
    ASSERT_TRUE(save_gateway_device_token("token-of-b"));
  }
  {
    // Surrounding blanks are trimmed, so this resolves to the same service as the plain name.
    const std::string padded = "  " + service_ + "\t";
    ScopedEnv a_padded("VEL_KEYRING_SERVICE", padded.c_str());
    EXPECT_EQ(shown(load_gateway_device_token()), "token-of-a");
  }
  EXPECT_EQ(items_under(service_), 1);
  EXPECT_EQ(items_under(other_), 1);
  platform::SecretServiceStore store;
  // The account is spelled out to pin the stored name, whatever the constant says.
  EXPECT_EQ(store.get(other_, "gateway_device_token").value_or("<failed>"), "token-of-b");
}

TEST_F(KeychainKeyringTest, SigningKeyThroughTheEntryAndItsDelete) {
  const std::string seed = "q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq80";  // 43 characters
  // An entry under another account, which must survive both deletes of the signing key.
  ASSERT_TRUE(save_gateway_device_token("tok"));
  auto entry = open_credential_entry(kSigningKeyAccount);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->service(), service_);
  EXPECT_EQ(shown(entry->read()), "<none>");
  ASSERT_TRUE(entry->write(seed));
  // A second entry object reads the seed, so it was really stored and not just kept in the first
  // one.
  EXPECT_EQ(shown(open_credential_entry(kSigningKeyAccount)->read()), seed);

  ASSERT_TRUE(delete_signing_key());
  // The entry opened before the delete sees it too, as each read goes to the store.
  EXPECT_EQ(shown(entry->read()), "<none>");
  EXPECT_TRUE(delete_signing_key());
  EXPECT_EQ(shown(load_gateway_device_token()), "tok");
}

TEST_F(KeychainKeyringTest, BlankServiceNameUsesTheBuiltInOne) {
  // A throw-away account, so that a real entry under the built-in service is never touched.
  const std::string account = unique("-account");
  ScopedEnv blank("VEL_KEYRING_SERVICE", "   ");
  auto entry = open_credential_entry(account);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->write("under the default"));
  platform::SecretServiceStore store;
  EXPECT_EQ(store.get("com.velmora.desktop", account).value_or("<failed>"), "under the default");
  // TearDown doesn't cover the built-in service or this account, so the test has to remove the
  // entry itself.
  ASSERT_TRUE(entry->remove());
  // On the store itself a missing item is a failure, which the helpers translate into "none".
  EXPECT_FALSE(store.get("com.velmora.desktop", account));
}

// The entry holds the token with the URL of the gateway that issued it, and a token is given
// only for that URL; "is there a pairing at all" still sees it.
TEST_F(KeychainKeyringTest, ADeviceTokenIsGivenOnlyForTheGatewayThatIssuedIt) {
  const std::string a = "wss://gw-a.example/ws";
  const std::string b = "ws://127.0.0.1:18789";
  ASSERT_TRUE(save_gateway_device_token_for(a, "token-of-a"));
  EXPECT_EQ(shown(load_gateway_device_token_for(a)), "token-of-a");
  // A token bound to another gateway reads as absent, not as an error.
  EXPECT_EQ(shown(load_gateway_device_token_for(b)), "<none>");
  EXPECT_EQ(shown(load_gateway_device_token()), "token-of-a");

  platform::SecretServiceStore store;
  auto raw = store.get(service_, "gateway_device_token");
  ASSERT_TRUE(raw);
  EXPECT_EQ(parse_stored_device_token(*raw), (StoredDeviceToken{"token-of-a", a}));

  ASSERT_TRUE(save_gateway_device_token_for(b, "token-of-b"));  // one entry: B's replaces A's
  EXPECT_EQ(shown(load_gateway_device_token_for(a)), "<none>");
  EXPECT_EQ(shown(load_gateway_device_token_for(b)), "token-of-b");
  EXPECT_EQ(items_under(service_), 1);

  // Deleting takes no URL: the single entry goes, whichever gateway it was bound to.
  ASSERT_TRUE(delete_gateway_device_token());
  EXPECT_EQ(shown(load_gateway_device_token_for(b)), "<none>");
  EXPECT_EQ(shown(load_gateway_device_token()), "<none>");
  EXPECT_EQ(items_under(service_), 0);
}

// An entry written before tokens were bound holds the bare token: it belongs to the URL it is
// first read for, and to no other afterwards.
TEST_F(KeychainKeyringTest, ABareTokenFromBeforeIsBoundToTheUrlItIsFirstReadFor) {
  const std::string a = "ws://localhost:18789";
  const std::string b = "wss://gw-b.example/ws";
  platform::SecretServiceStore store;
  // Bypasses the helpers to plant the older, unbound form.
  ASSERT_TRUE(store.set(service_, "gateway_device_token", "bare-token"));
  EXPECT_EQ(shown(load_gateway_device_token()), "bare-token");
  EXPECT_EQ(store.get(service_, "gateway_device_token").value_or("<failed>"), "bare-token");  // read, not bound

  // This read also writes: it stores the entry again together with the URL, as the raw text below
  // confirms.
  EXPECT_EQ(shown(load_gateway_device_token_for(a)), "bare-token");
  auto raw = store.get(service_, "gateway_device_token");
  ASSERT_TRUE(raw);
  EXPECT_EQ(parse_stored_device_token(*raw), (StoredDeviceToken{"bare-token", a}));
  EXPECT_EQ(shown(load_gateway_device_token_for(b)), "<none>");
  EXPECT_EQ(shown(load_gateway_device_token_for(a)), "bare-token");
  EXPECT_EQ(shown(load_gateway_device_token()), "bare-token");
  // Binding replaced the bare entry and did not add a second one.
  EXPECT_EQ(items_under(service_), 1);
}

}  // namespace
}  // namespace vel::auth
