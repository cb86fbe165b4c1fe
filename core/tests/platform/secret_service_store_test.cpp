// SecretServiceStore against the real Secret Service (gnome-keyring on a private session bus).
// Each test works under its own service name and removes its items afterwards.
#include "vel/platform/secret_service_store.hpp"

#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace vel::platform {
namespace {

using namespace std::string_literals;

// The item layout of SecretServiceStore plus one attribute it never sets, so that a test can
// put several items under one (service, account) as another program might.
const SecretSchema* layout_with_extra() {
  // Built once, on the first call, and then shared by address. `SecretSchema out{}` zeroes the
  // whole attribute array, and the first entry with a null name ends the list, so only the names
  // set here belong to the schema.
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = SecretServiceStore::kSecretSchemaName;
    // Without a flag that says otherwise, libsecret matches the schema name as well as the
    // attributes, so a lookup under this schema passes over items stored under another.
    out.flags = SECRET_SCHEMA_NONE;
    out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[2] = {"extra", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

// Same attributes under another schema name.
const SecretSchema* other_schema() {
  static const SecretSchema s = [] {
    SecretSchema out{};
    // The name is the only thing that sets this schema apart from the store's layout: same
    // service, same account, yet a different item.
    out.name = "org.example.Other";
    out.flags = SECRET_SCHEMA_NONE;
    out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

// The table frees its keys and values itself, hence a `g_strdup` of each. The caller owns the
// table and releases it through `g_autoptr`. A value goes in as a C string, so it would end at its
// first NUL.
GHashTable* attrs(std::initializer_list<std::pair<const char*, std::string>> kv) {
  GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  for (const auto& [k, v] : kv) g_hash_table_insert(t, g_strdup(k), g_strdup(v.c_str()));
  return t;
}

// Returns a reference the caller must release, or null after recording a test failure.
// `ADD_FAILURE` is used because a fatal assertion cannot return from a function that has a result.
SecretService* service() {
  g_autoptr(GError) error = nullptr;
  SecretService* s = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!s) ADD_FAILURE() << "no Secret Service: " << error->message;
  return s;
}

// What another client of the Secret Service sees: the items of `schema` matching `kv`.
struct Seen {
  // The item's D-Bus object path. It tells an overwritten item from a new one and shows which
  // collection holds it.
  std::string path;
  std::string schema_name;
  // Everything the service reports, including the `xdg:schema` entry that libsecret adds to those
  // the caller gave.
  std::map<std::string, std::string> attributes;
  std::string secret;
};

// Goes through libsecret directly rather than the store, so a test can check what was really
// written. Attributes left out of `kv` are not compared: a query by service alone finds the items
// of all its accounts, with or without `extra`.
std::vector<Seen> search(const SecretSchema* schema, std::initializer_list<std::pair<const char*, std::string>> kv) {
  g_autoptr(SecretService) svc = service();
  g_autoptr(GHashTable) query = attrs(kv);
  g_autoptr(GError) error = nullptr;
  // Without ALL the search would stop at one match and hide duplicates; without LOAD_SECRETS the
  // items would come back with no secret to read.
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  GList* items = secret_service_search_sync(svc, schema, query, flags, nullptr, &error);
  EXPECT_EQ(error, nullptr) << error->message;
  std::vector<Seen> out;
  // An empty GList is a null pointer, so a search without matches skips the loop and gives an
  // empty vector.
  for (GList* l = items; l; l = l->next) {
    auto* item = SECRET_ITEM(l->data);
    Seen s;
    s.path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    g_autofree gchar* name = secret_item_get_schema_name(item);
    s.schema_name = name ? name : "";
    g_autoptr(GHashTable) a = secret_item_get_attributes(item);
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, a);
    while (g_hash_table_iter_next(&it, &k, &v)) s.attributes[static_cast<char*>(k)] = static_cast<char*>(v);
    // The getter hands over a reference of its own, and `data` points into that value, so the
    // bytes are copied before the unref. Copying by length keeps any NUL bytes.
    if (SecretValue* value = secret_item_get_secret(item)) {
      gsize n = 0;
      const gchar* data = secret_value_get(value, &n);
      s.secret.assign(data, n);
      secret_value_unref(value);
    }
    out.push_back(std::move(s));
  }
  // Drops the list and its reference to each item. By now `out` holds copies only.
  g_list_free_full(items, g_object_unref);
  return out;
}

// Plants an item without going through the store. The fatal assertion at the end leaves only this
// helper; the calling test goes on.
void store_raw(const SecretSchema* schema, std::initializer_list<std::pair<const char*, std::string>> kv,
               const std::string& secret) {
  g_autoptr(SecretService) svc = service();
  g_autoptr(GHashTable) a = attrs(kv);
  g_autoptr(GError) error = nullptr;
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  // An item with the same attributes would be replaced. Two calls therefore leave two items only
  // if an attribute differs, such as `extra` "1" and "2".
  bool ok = secret_service_store_sync(svc, schema, a, SECRET_COLLECTION_DEFAULT, "vel test item", value, nullptr,
                                      &error);
  // Released before the assertion, which returns early on failure.
  secret_value_unref(value);
  ASSERT_TRUE(ok) << error->message;
}

// The failure of `r`, or none when it succeeded (reading .error() of a success is undefined).
template <class T>
std::optional<StoreError> error_of(const std::expected<T, StoreError>& r) {
  if (r) return std::nullopt;
  return r.error();
}

// The text read, or the failure in angle brackets.
std::string text_of(const std::expected<std::string, StoreError>& r) { return r ? *r : "<" + r.error().text() + ">"; }

// GoogleTest builds a new fixture for each test, so the store object and the service name are
// never carried over from one test to the next.
class SecretServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name together keep parallel runs and neighbouring tests apart: process
    // 4242 running WriteReplacesTheItemInPlace works under
    // "vel-test-4242-WriteReplacesTheItemInPlace".
    service_ = "vel-test-"s + std::to_string(getpid()) + "-" + info->name();
  }

  // Also runs after a fatal assertion in the test body. Clearing matches by schema name, so each
  // schema needs its own pass; naming only the service covers all accounts and any `extra` value.
  // The result is ignored, since a test may have left nothing to clear.
  void TearDown() override {
    for (const SecretSchema* schema : {layout_with_extra(), other_schema()}) {
      g_autoptr(SecretService) svc = service();
      g_autoptr(GHashTable) a = attrs({{"service", service_}});
      secret_service_clear_sync(svc, schema, a, nullptr, nullptr);
    }
  }

  SecretServiceStore store_;
  std::string service_;
};

TEST_F(SecretServiceStoreTest, RoundTripKeepsTheTextExactly) {
  // Plain ASCII, multi-byte UTF-8, a long text and an empty one. Each write replaces the one
  // before under the same account, so a single remove at the end is enough. The empty text must
  // read back as an entry, not as a missing one.
  const std::string texts[] = {"dGVzdC10b2tlbg", "p\xC3\xA4sswort \xE2\x9C\x93", std::string(10000, 'x'), ""};
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    ASSERT_TRUE(store_.set(service_, "signing_key", text));
    auto got = store_.get(service_, "signing_key");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, text);
  }
  ASSERT_TRUE(store_.remove(service_, "signing_key"));
  EXPECT_EQ(error_of(store_.get(service_, "signing_key")), StoreError::no_entry());
}

TEST_F(SecretServiceStoreTest, MissingEntryIsNoEntryForReadAndDelete) {
  EXPECT_EQ(error_of(store_.get(service_, "gateway_device_token")), StoreError::no_entry());
  EXPECT_EQ(error_of(store_.remove(service_, "gateway_device_token")), StoreError::no_entry());
}

TEST_F(SecretServiceStoreTest, ItemIsNamedByServiceAndAccountInTheDefaultCollection) {
  ASSERT_TRUE(store_.set(service_, "gateway_device_token", "tok"));

  auto seen = search(layout_with_extra(), {{"service", service_}});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].schema_name, SecretServiceStore::kSecretSchemaName);
  // The schema name is spelled out here, so changing the constant alone fails the test; items
  // already stored under the old name would no longer be found. Comparing the whole map also rules
  // out extra attributes.
  EXPECT_EQ(seen[0].attributes, (std::map<std::string, std::string>{{"service", service_},
                                                                     {"account", "gateway_device_token"},
                                                                     {"xdg:schema", "com.velmora.Credential"}}));
  EXPECT_EQ(seen[0].secret, "tok");

  g_autoptr(SecretService) svc = service();
  // Item paths start with the collection's own path, not with the "default" alias, so the alias is
  // resolved first.
  g_autoptr(SecretCollection) def = secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT,
                                                                     SECRET_COLLECTION_NONE, nullptr, nullptr);
  ASSERT_NE(def, nullptr);
  const std::string collection = g_dbus_proxy_get_object_path(G_DBUS_PROXY(def));
  // `rfind` from position 0 is a prefix test. The added slash keeps a collection ending in "login"
  // from matching an item under "login2".
  EXPECT_EQ(seen[0].path.rfind(collection + "/", 0), 0u) << seen[0].path;
}

TEST_F(SecretServiceStoreTest, WriteReplacesTheItemInPlace) {
  ASSERT_TRUE(store_.set(service_, "auth_token", "first"));
  const auto before = search(layout_with_extra(), {{"service", service_}});
  ASSERT_TRUE(store_.set(service_, "auth_token", "second"));

  EXPECT_EQ(text_of(store_.get(service_, "auth_token")), "second");
  const auto after = search(layout_with_extra(), {{"service", service_}});
  ASSERT_EQ(after.size(), 1u);
  ASSERT_EQ(before.size(), 1u);
  // The same object path means the item was overwritten, not deleted and created anew.
  EXPECT_EQ(after[0].path, before[0].path);
}

TEST_F(SecretServiceStoreTest, AccountsAndServicesAreSeparateEntries) {
  const std::string other = service_ + "-b";
  ASSERT_TRUE(store_.set(service_, "signing_key", "key-a"));
  ASSERT_TRUE(store_.set(service_, "gateway_device_token", "tok-a"));
  ASSERT_TRUE(store_.set(other, "signing_key", "key-b"));

  EXPECT_EQ(text_of(store_.get(service_, "signing_key")), "key-a");
  EXPECT_EQ(text_of(store_.get(other, "signing_key")), "key-b");
  EXPECT_EQ(error_of(store_.get(other, "gateway_device_token")), StoreError::no_entry());
  ASSERT_TRUE(store_.remove(service_, "signing_key"));
  EXPECT_EQ(text_of(store_.get(service_, "gateway_device_token")), "tok-a");
  EXPECT_EQ(text_of(store_.get(other, "signing_key")), "key-b");
  // TearDown clears `service_` only, so the entry under the second service is removed here.
  ASSERT_TRUE(store_.remove(other, "signing_key"));
}

TEST_F(SecretServiceStoreTest, ItemsOfAnotherSchemaAreNotOurs) {
  // Same service and account as the store will use, so only the schema name can keep the two items
  // apart. Read and remove must miss it, and the later write must add an item beside it.
  store_raw(other_schema(), {{"service", service_}, {"account", "signing_key"}}, "foreign");
  EXPECT_EQ(error_of(store_.get(service_, "signing_key")), StoreError::no_entry());
  EXPECT_EQ(error_of(store_.remove(service_, "signing_key")), StoreError::no_entry());
  ASSERT_TRUE(store_.set(service_, "signing_key", "ours"));
  EXPECT_EQ(text_of(store_.get(service_, "signing_key")), "ours");
  auto foreign = search(other_schema(), {{"service", service_}});
  ASSERT_EQ(foreign.size(), 1u);
  EXPECT_EQ(foreign[0].secret, "foreign");
}

TEST_F(SecretServiceStoreTest, SeveralMatchingItemsAreAmbiguousForEveryOperation) {
  // The store names an entry by service and account alone, so both items match it; `extra` is what
  // lets them exist side by side.
  store_raw(layout_with_extra(), {{"service", service_}, {"account", "auth_token"}, {"extra", "1"}}, "one");
  store_raw(layout_with_extra(), {{"service", service_}, {"account", "auth_token"}, {"extra", "2"}}, "two");
  const auto items = search(layout_with_extra(), {{"service", service_}});
  ASSERT_EQ(items.size(), 2u);

  // Braced initialisers run in order: read, write, remove. The write and the remove must each fail
  // before touching either item, which the search at the end confirms.
  const std::optional<StoreError> errors[] = {
      error_of(store_.get(service_, "auth_token")),
      error_of(store_.set(service_, "auth_token", "three")),
      error_of(store_.remove(service_, "auth_token")),
  };
  for (const auto& e : errors) {
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, StoreError::Kind::Ambiguous);
    EXPECT_EQ(e->count, 2u);
    const std::string text = e->text();
    EXPECT_EQ(text.rfind("Entry is matched by 2 credentials: [", 0), 0u) << text;
    for (const auto& item : items) EXPECT_NE(text.find(item.path), std::string::npos) << text;
    EXPECT_EQ(text.find("one"), std::string::npos) << "a secret leaked into: " << text;
  }
  // Nothing was changed or removed.
  std::map<std::string, std::string> secrets;
  // Keyed by `extra`, so the order in which the service returns the items does not matter.
  for (const auto& item : search(layout_with_extra(), {{"service", service_}}))
    secrets[item.attributes.at("extra")] = item.secret;
  EXPECT_EQ(secrets, (std::map<std::string, std::string>{{"1", "one"}, {"2", "two"}}));
}

TEST_F(SecretServiceStoreTest, SecretThatIsNotUtf8ReadsAsBadEncoding) {
  // The bytes 0xff and 0xfe never occur in UTF-8. The write accepts them and only the read fails;
  // the remove still works, so such an entry can be got rid of.
  ASSERT_TRUE(store_.set(service_, "auth_token", "ok \xff\xfe"));
  EXPECT_EQ(error_of(store_.get(service_, "auth_token")), StoreError::bad_encoding());
  EXPECT_TRUE(store_.remove(service_, "auth_token"));
}

TEST_F(SecretServiceStoreTest, NamesThatCannotGoOnTheBusAreInvalid) {
  struct Case {
    std::string service, account, text;
  };
  // The `s` suffix on "\0x" keeps the NUL inside the string; a plain literal would end there and
  // add nothing to the name.
  const Case cases[] = {
      {"", "auth_token", "Attribute service is invalid: cannot be empty"},
      {service_, "", "Attribute account is invalid: cannot be empty"},
      {service_, "a\xff", "Attribute account is invalid: is not UTF-8 encoded"},
      {service_ + "\0x"s, "auth_token", "Attribute service is invalid: cannot contain a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // An unexpected success becomes a default StoreError, so the text comparison can report it
    // without reading the error of a success.
    EXPECT_EQ(error_of(store_.get(c.service, c.account)).value_or(StoreError{}).text(), c.text);
    EXPECT_EQ(error_of(store_.set(c.service, c.account, "x")).value_or(StoreError{}).text(), c.text);
    EXPECT_EQ(error_of(store_.remove(c.service, c.account)).value_or(StoreError{}).text(), c.text);
  }
}

TEST_F(SecretServiceStoreTest, CallsFromSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  // Sized before the threads start and never resized, so each thread writes only its own element
  // and needs no lock.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it. The rest is shared by
    // reference, which holds because the threads are joined before these locals go away.
    threads.emplace_back([&, t] {
      const std::string account = "account-" + std::to_string(t);
      for (int i = 0; i < kRounds && failures[t].empty(); ++i) {
        const std::string value = account + "-" + std::to_string(i);
        if (auto r = store_.set(service_, account, value); !r) failures[t] = r.error().text();
        auto got = store_.get(service_, account);
        if (!got) failures[t] = got.error().text();
        else if (*got != value) failures[t] = "read " + *got + " after writing " + value;
      }
      // Runs even after a failed round, so the account is cleaned up, but an earlier failure keeps
      // its message.
      if (auto r = store_.remove(service_, account); !r && failures[t].empty()) failures[t] = r.error().text();
    });
  }
  // The main thread reads `failures` only after every join, when no thread can still be writing to
  // it.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  EXPECT_TRUE(search(layout_with_extra(), {{"service", service_}}).empty());
}

}  // namespace
}  // namespace vel::platform
