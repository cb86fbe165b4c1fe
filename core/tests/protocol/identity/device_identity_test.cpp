// The device key in the credential store, the device id, the client description and the
// two synchronous commands, over the in-memory credential store and real threads.
#include "vel/protocol/device_identity.hpp"

#include <chrono>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vel/auth/keychain.hpp"
#include "vel/client/build_settings.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/support.hpp"
#include "rfc8032.hpp"

namespace vel::protocol {
namespace {

using platform::MemoryCredentialStore;
using platform::StoreError;
using Op = MemoryCredentialStore::Op;
using vel::testing::ScopedEnv;

// The fixture puts this name into the environment, and the tests use it to reach the entry that
// the code under test reads and writes. If the two differed, a key put by a test would not be
// found.
constexpr const char* kService = "svc";
constexpr const char* kAccount = "signing_key";

// '=', '-' and '_' fall outside these ranges, so padding or a URL-safe symbol in the stored seed
// fails the check.
bool is_standard_b64_symbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// GoogleTest builds a new fixture for each test, so each starts with an empty store and call
// counts at zero. The member order matters: store_ must exist before use_store_ is built from it.
class DeviceIdentityTest : public ::testing::Test {
 protected:
  // Looks into the memory store directly instead of through load_signing_key, so a test can
  // compare the exact stored text, even one that doesn't decode.
  std::optional<std::string> stored() const { return store_->peek(kService, kAccount); }

  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  platform::ScopedCredentialStore use_store_{store_};
  ScopedEnv service_{"VEL_KEYRING_SERVICE", kService};
};

TEST_F(DeviceIdentityTest, TheStoredRfcSeedGivesItsDeviceId) {
  store_->put(kService, kAccount, kRfcSeedB64);
  // The result has two layers: the outer one tells whether reading worked, the inner one whether
  // there was a key. Both must be checked before the signer is used.
  auto signer = load_signing_key("machine-1");
  ASSERT_TRUE(signer) << signer.error();
  ASSERT_TRUE(*signer);
  EXPECT_EQ((*signer)->machine_id, "machine-1");
  EXPECT_EQ(device_id_from_public_key(**signer), kRfcDeviceId);
  // Loading a key must not write it back.
  EXPECT_EQ(store_->calls(Op::Set), 0);
}

TEST_F(DeviceIdentityTest, NoStoredKeyLoadsAsNone) {
  auto signer = load_signing_key("m");
  ASSERT_TRUE(signer) << signer.error();
  // A missing key is a success with an empty inner value, not an error.
  EXPECT_FALSE(*signer);
  EXPECT_EQ(store_->size(), 0u);
}

TEST_F(DeviceIdentityTest, FirstCallCreatesA43CharacterSeedAndTheNextReadsTheSameKey) {
  auto first = load_or_create_device_identity("m");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(stored());
  const std::string seed = *stored();
  // 32 bytes are 256 bits. 42 symbols carry 252 of them and a 43rd carries the last 4, with no
  // padding after it.
  EXPECT_EQ(seed.size(), 43u);
  for (char c : seed) EXPECT_TRUE(is_standard_b64_symbol(c)) << seed;
  // Ties the stored text to the key that was handed out. If they differed, the next start would
  // load another identity.
  EXPECT_EQ(seed, encode_key_b64(Base64Alphabet::Standard, first->signing_key.seed()));

  const std::string id = device_id_from_public_key(*first);
  // The id is a SHA-256 digest: 32 bytes, two hex digits each.
  EXPECT_EQ(id.size(), 64u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;

  auto second = load_or_create_device_identity("m");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(device_id_from_public_key(*second), id);
  EXPECT_EQ(*stored(), seed);
  // One write for both calls: the second found the key and stored nothing.
  EXPECT_EQ(store_->calls(Op::Set), 1);
}

// Reads are slowed down so that callers without the creation lock would all find no key
// before any of them has stored one.
class SlowReadStore final : public platform::CredentialStore {
 public:
  explicit SlowReadStore(std::shared_ptr<MemoryCredentialStore> inner) : inner_(std::move(inner)) {}
  std::expected<std::string, StoreError> get(std::string_view service, std::string_view account) override {
    // The wait comes before the inner read, so threads that start together are all still waiting
    // before the first of them can go on to store a key.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return inner_->get(service, account);
  }
  std::expected<void, StoreError> set(std::string_view service, std::string_view account,
                                      std::string_view secret) override {
    // Writes pass through without a delay and reach the memory store, whose Set count the test
    // reads afterwards.
    return inner_->set(service, account, secret);
  }
  std::expected<void, StoreError> remove(std::string_view service, std::string_view account) override {
    return inner_->remove(service, account);
  }

 private:
  std::shared_ptr<MemoryCredentialStore> inner_;
};

TEST_F(DeviceIdentityTest, ConcurrentFirstCallsEndWithOneKey) {
  // Takes the place of the fixture's store until the test ends. It wraps the same store_, so the
  // counts and the contents can still be checked there.
  platform::ScopedCredentialStore slow(std::make_shared<SlowReadStore>(store_));
  constexpr int kThreads = 6;
  // No thread goes on until all six have arrived, which makes their first reads overlap instead of
  // running one after the other.
  std::latch start(kThreads);
  // Sized before the threads start, so each one writes to its own element and the vector never
  // reallocates under them.
  std::vector<std::string> ids(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      auto signer = load_or_create_device_identity("m");
      // An error text lands in the same list as the ids, so one failed thread makes the set below
      // larger than one. Should all fail with the same text, the check for one Set call catches
      // it.
      ids[i] = signer ? device_id_from_public_key(*signer) : signer.error().display();
    });
  }
  // The threads hold references to these locals and write to ids, so they must be joined before
  // anything is read.
  for (auto& t : threads) t.join();

  EXPECT_EQ(store_->calls(Op::Set), 1);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u) << ids[0] << " / " << ids[1];
  auto loaded = load_signing_key("m");
  ASSERT_TRUE(loaded && *loaded);
  // The key left in the store is the one the callers were given, not one that a later write put in
  // its place.
  EXPECT_EQ(device_id_from_public_key(**loaded), ids[0]);
}

TEST_F(DeviceIdentityTest, AFailedWriteKeepsNothingAndTheNextCallStartsAfresh) {
  // The failure hits the write, after the read has found no key and a new one has been made.
  store_->fail_next(Op::Set, StoreError::platform_failure("disk on fire"));
  auto failed = load_or_create_device_identity("m");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), auth::keychain_error(StoreError::platform_failure("disk on fire")));
  EXPECT_EQ(store_->size(), 0u);
  auto none = load_signing_key("m");
  ASSERT_TRUE(none);
  // A key that could not be stored must not live on in memory either: the load after the failure
  // finds none.
  EXPECT_FALSE(*none);

  auto next = load_or_create_device_identity("m");
  ASSERT_TRUE(next) << next.error();
  // The count includes the failed attempt: one failed write and one good one.
  EXPECT_EQ(store_->calls(Op::Set), 2);
  EXPECT_EQ(*stored(), encode_key_b64(Base64Alphabet::Standard, next->signing_key.seed()));
}

TEST_F(DeviceIdentityTest, AReadFailureIsTheKeychainErrorAndCreatesNothing) {
  const auto error = StoreError::no_storage_access("locked collection");
  store_->fail_next(Op::Get, error);
  auto loaded = load_signing_key("m");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), auth::keychain_error(error));

  // The load above used up the first failure, so it is set again for the create call.
  store_->fail_next(Op::Get, error);
  auto created = load_or_create_device_identity("m");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), auth::keychain_error(error));
  // A read error is kept apart from "no key". If it were taken for a missing key, creating one
  // would write over a key that is merely out of reach for the moment.
  EXPECT_EQ(store_->calls(Op::Set), 0);
}

TEST_F(DeviceIdentityTest, AStoredValueThatIsNoKeyFailsAndIsLeftInPlace) {
  const std::string seed = kRfcSeedB64;
  std::string wrong_bits = seed;
  wrong_bits.back() = 'B';  // the last symbol's two unused bits are no longer zero
  struct Case {
    const char* name;
    std::string stored;
    std::string display;
  };
  // The first six fail in the base64 decoder and carry its message; the last three decode but have
  // the wrong size. 40 symbols are 30 bytes and "AA" adds one, giving 31. 43 + 1 = 44 symbols are
  // 33 bytes. The empty text decodes to zero bytes, so it fails on size and is not treated as a
  // missing key.
  const Case cases[] = {
      {"padding", seed + "=", "auth error: bad signing key b64: padding is not accepted (offset 43)"},
      {"trailing line break", seed + "\n", "auth error: bad signing key b64: invalid symbol 10 at offset 43"},
      {"leading space", " " + seed, "auth error: bad signing key b64: invalid symbol 32 at offset 0"},
      {"non-zero trailing bits", wrong_bits, "auth error: bad signing key b64: invalid last symbol at offset 42"},
      {"URL-safe alphabet", "-" + seed.substr(1), "auth error: bad signing key b64: invalid symbol 45 at offset 0"},
      {"4n+1 characters", seed.substr(0, 41), "auth error: bad signing key b64: invalid input length 41"},
      {"31 bytes", seed.substr(0, 40) + "AA", "auth error: ed25519 secret key must be 32 bytes, got 31"},
      {"33 bytes", seed + "A", "auth error: ed25519 secret key must be 32 bytes, got 33"},
      {"empty", "", "auth error: ed25519 secret key must be 32 bytes, got 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_->put(kService, kAccount, c.stored);
    auto loaded = load_signing_key("m");
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().is<CoreError::Auth>());
    EXPECT_EQ(loaded.error().display(), c.display);

    // Creating must fail with the same error instead of replacing the bad value, since a new key
    // would change the device id without anyone being told.
    auto created = load_or_create_device_identity("m");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), loaded.error());
    EXPECT_EQ(stored(), c.stored);
    auto pairing = pairing_device_id_command();
    ASSERT_FALSE(pairing);
    EXPECT_EQ(pairing.error(), loaded.error());
  }
  // The put calls of the test itself are not counted as Set, so zero means the code under test
  // wrote nothing in any case.
  EXPECT_EQ(store_->calls(Op::Set), 0);
}

TEST_F(DeviceIdentityTest, PairingDeviceIdIsNullWithoutAKeyAndNeverCreatesOne) {
  auto none = pairing_device_id_command();
  ASSERT_TRUE(none) << none.error();
  // No key is an answer, JSON null, and asking for the id must not create one.
  EXPECT_TRUE(none->is_null());
  EXPECT_EQ(store_->size(), 0u);
  EXPECT_EQ(store_->calls(Op::Set), 0);

  auto signer = load_or_create_device_identity(machine_id());
  ASSERT_TRUE(signer) << signer.error();
  auto id = pairing_device_id_command();
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, nlohmann::json(device_id_from_public_key(*signer)));

  // Replaces the key behind the command's back. The new id must come out at once, so the command
  // can't answer from an id it remembered earlier.
  store_->put(kService, kAccount, kRfcSeedB64);
  EXPECT_EQ(pairing_device_id_command().value(), nlohmann::json(kRfcDeviceId));

  const auto error = StoreError::platform_failure("dbus gone");
  store_->fail_next(Op::Get, error);
  auto failed = pairing_device_id_command();
  ASSERT_FALSE(failed);
  // A store failure stays an error; turned into null, it would look like a device that has no key
  // yet.
  EXPECT_EQ(failed.error().display(), auth::keychain_error(error).display());
}

TEST(MachineId, IsTheTrimmedFirstLineOfTheMachineIdFile) {
  vel::testing::TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    std::optional<std::string> id;
  };
  // Blanks are cut from both ends of the first line. If nothing is left, the result is none, the
  // same as for a file that doesn't exist.
  const Case cases[] = {
      {"systemd form", "0123456789abcdef0123456789abcdef\n", "0123456789abcdef0123456789abcdef"},
      {"no line break", "abc", "abc"},
      {"surrounding blanks", "  abc \t\n", "abc"},
      {"only the first line", "abc\ndef\n", "abc"},
      {"empty file", "", std::nullopt},
      {"blank first line", " \n", std::nullopt},
      {"no file", std::nullopt, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives each case its own path, so the "no file" case can't find a file left by an
    // earlier one.
    const auto path = dir / ("machine-id-" + std::to_string(n++));
    if (c.content) vel::testing::write_file(path, *c.content);
    EXPECT_EQ(read_machine_id(path), c.id);
  }
}

TEST(MachineId, TheDeviceIdCommandAnswersTheMachineId) {
  const std::string& id = machine_id();
  // Must hold on a system without the file too, where read_machine_id gives none.
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(&machine_id(), &id);  // read once
  const auto from_file = read_machine_id("/etc/machine-id");
  // The file may be absent, for example in a container; the comparison is made only where it can
  // be read.
  if (from_file) {
    EXPECT_EQ(id, *from_file);
  }
  EXPECT_EQ(device_id_command(), nlohmann::json(id));
}

TEST(ClientInfo, DescribesThisClientAsALinuxDesktop) {
  const ClientInfo info = client_info();
  EXPECT_EQ(info, (ClientInfo{.id = "gateway-client",
                              .mode = "ui",
                              .version = build::app_version,
                              .platform = "linux",
                              .device_family = "desktop",
                              .display_name = "Velmora Desktop"}));
  // The keys come out in alphabetical order, not in member order, because nlohmann::json keeps
  // objects in a sorted map by default.
  EXPECT_EQ(info.to_json().dump(),
            std::string(R"({"deviceFamily":"desktop","displayName":"Velmora Desktop","id":"gateway-client",)") +
                R"("mode":"ui","platform":"linux","version":")" + build::app_version + R"("})");
}

TEST(ClientInfo, AbsentOptionalFieldsAreLeftOut) {
  const ClientInfo info{.id = "i", .mode = "m", .version = "v", .platform = "p"};
  // The two members left unset give no key at all, not a null value.
  EXPECT_EQ(info.to_json().dump(), R"({"id":"i","mode":"m","platform":"p","version":"v"})");
}

TEST(AsciiLowerTrimmed, TrimsBothEndsAndLowersOnlyAsciiLetters) {
  // Trimming knows Unicode white space, while lowering touches only 'A' to 'Z'. The bytes of a
  // non-ASCII letter are all above 0x7F, so they pass through unchanged. A space inside the text
  // stays, as in "win dows".
  const std::pair<std::string, std::string> cases[] = {
      {" Linux ", "linux"},
      {"", ""},
      {"   ", ""},
      {"\t\nDesktop\r\n", "desktop"},
      {"WIN Dows", "win dows"},
      {"\xC3\x84pfel", "\xC3\x84pfel"},          // "Äpfel": a non-ASCII capital stays
      {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},  // "ÉTÉ": only the ASCII "T" is lowered
      {"\xC2\xA0Mac\xE2\x80\x83", "mac"},          // no-break space and em space are white space
      {"A-Z_09", "a-z_09"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(ascii_lower_trimmed(in), out);
  }
}

TEST(DeviceId, IsTheHexSha256OfThePublicKey) {
  Ed25519PublicKey rfc{};
  const char* hex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
  // Byte i comes from the two digits at 2 * i: "d7" gives 215 for the first. 64 digits fill the 32
  // bytes exactly.
  for (std::size_t i = 0; i < rfc.size(); ++i) rfc[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  EXPECT_EQ(device_id_from_public_key(rfc), kRfcDeviceId);
}

}  // namespace
}  // namespace vel::protocol
