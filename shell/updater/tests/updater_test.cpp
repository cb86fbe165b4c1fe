// The updater against releases signed here with minisign, served from a scratch folder by a
// loopback HTTP server and installed over a scratch copy of the executable.
#include "vel/updater/updater.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "vel/protocol/base64.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/static_server.hpp"
#include "vel/testing/support.hpp"
#include "vel/updater/minisign.hpp"

namespace vel::updater {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using vel::testing::TempDir;

constexpr const char* kOldProgram = "#!/bin/sh\necho old\n";

// Offsets in an ELF header.
constexpr std::size_t kElfHeaderBytes = 64, kElfClass = 4, kElfData = 5, kElfMachine = 18;

// The ELF header of this test program: a program for the machine this build runs on.
std::string own_elf_header() {
  std::ifstream self("/proc/self/exe", std::ios::binary);
  std::string header(kElfHeaderBytes, '\0');
  self.read(header.data(), static_cast<std::streamsize>(header.size()));
  return header;
}

// A release as the updater sees it: this build's ELF header, then bytes of every value, so that
// a file that is not copied byte for byte shows.
std::string new_program(std::string header = own_elf_header()) {
  std::string bytes = std::move(header) + "echo new\n";
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

void minisign(const std::vector<std::string>& args, const fs::path& scratch) {
  auto run = vel::testing::run_command({.program = "/usr/bin/minisign", .args = args, .env = vel::testing::inherited_env()},
                                       scratch, std::chrono::seconds(30));
  ASSERT_TRUE(run) << run.error().display();
  ASSERT_TRUE(run->ok()) << *run;
}

// Padded, as the base64 tool writes it.
std::string base64(const std::string& bytes) {
  std::string out = protocol::base64_encode_unpadded(
      protocol::Base64Alphabet::Standard,
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  out.append((4 - out.size() % 4) % 4, '=');
  return out;
}

// Two key pairs made once for the whole suite: the release key and another one.
class Keys {
 public:
  static const Keys& get() {
    static const Keys keys;
    return keys;
  }
  fs::path secret(bool other) const { return dir_ / (other ? "other.key" : "release.key"); }
  // The release key's public-key file, base64 as the build setting holds it.
  std::string pubkey_setting() const { return base64(vel::testing::read_file(dir_ / "release.pub")); }

 private:
  Keys() {
    for (const char* name : {"release", "other"})
      minisign({"-G", "-W", "-p", (dir_ / (std::string(name) + ".pub")).string(), "-s",
                (dir_ / (std::string(name) + ".key")).string()},
               dir_.path());
  }
  TempDir dir_;
};

enum class Outcome { installed, no_update, refused };

struct Case {
  const char* name;
  std::string version = "0.7.0";         // the manifest's
  std::string signed_comment = "version:0.7.0 platform:linux-x86_64 file:velmora";
  std::string program = new_program();   // the release, as signed
  bool legacy = false;                   // "Ed" rather than the pre-hashed "ED"
  bool other_key = false;
  bool tampered = false;                 // the served file is not the signed one
  bool comment_altered = false;          // the trusted comment edited after signing
  bool linux_entry = true;
  long size_change = 0;                  // the manifest's size against the file's
  bool read_only_folder = false;
  bool automation = true;                // loopback http accepted
  Outcome outcome = Outcome::refused;
  std::string error = "";                // "{folder}" and "{server}" stand for their values
  bool downloads = true;                 // whether the file was asked for
};

// Checks, then installs what the check found: "no update", "installed", or the error.
std::string check_and_install(Updater& updater) {
  auto found = updater.check();
  if (!found) return found.error();
  if (!*found) return "no update";
  EXPECT_EQ((*found)->current_version, "0.6.48");
  auto installed = updater.install(**found);
  return installed ? "installed" : installed.error();
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A scratch program to update in `app`, and a loopback server for what is put in `served`.
struct Scene {
  Scene() : server(served) {
    vel::testing::write_file(target, kOldProgram);
    fs::permissions(target, fs::perms(0755));
  }
  TempDir dir;
  const fs::path app = dir / "app", served = dir / "served", target = app / "velmora";
  vel::testing::StaticServer server;
};

// Signs and serves the case's release, checks and installs it over a scratch program, and
// compares what happened with what the case expects.
void expect_outcome(const Case& c) {
  SCOPED_TRACE(c.name);
  const Keys& keys = Keys::get();
  Scene scene;
  const auto& [dir, app, served, target, server] = scene;

  // The release as signed, then as served.
  vel::testing::write_file(served / "velmora", c.program);
  std::vector<std::string> sign = {"-S", "-W", "-s", keys.secret(c.other_key).string(), "-m",
                                   (served / "velmora").string(), "-x", (dir / "velmora.minisig").string(),
                                   "-t", c.signed_comment};
  if (c.legacy) sign.push_back("-l");
  ASSERT_NO_FATAL_FAILURE(minisign(sign, dir.path()));
  std::string signature = vel::testing::read_file(dir / "velmora.minisig");
  if (c.comment_altered) signature = replace_all(signature, "file:velmora", "file:velmora-beta");
  std::string file = c.program;
  if (c.tampered) file[file.size() / 2] ^= 1;
  vel::testing::write_file(served / "velmora", file);

  const auto size = static_cast<long>(file.size()) + c.size_change;
  const Json entry = {{"url", server.url("velmora")}, {"signature", base64(signature)}, {"size", size}};
  const Json manifest = {{"version", c.version},
                         {"notes", "Faster start-up."},
                         {"pub_date", "2026-05-01T12:00:00Z"},
                         {"platforms", {{c.linux_entry ? "linux-x86_64" : "windows-x86_64", entry}}}};
  vel::testing::write_file(served / "latest.json", manifest.dump());
  if (c.read_only_folder) fs::permissions(app, fs::perms(0555));

  Updater updater({.endpoint = server.url("latest.json"),
                   .pubkey = keys.pubkey_setting(),
                   .current_version = "0.6.48",
                   .target = target,
                   .allow_loopback_http = c.automation});
  const std::string got = check_and_install(updater);
  fs::permissions(app, fs::perms(0755));

  switch (c.outcome) {
    case Outcome::installed:
      EXPECT_EQ(got, "installed");
      break;
    case Outcome::no_update:
      EXPECT_EQ(got, "no update");
      break;
    case Outcome::refused:
      EXPECT_EQ(got, replace_all(replace_all(c.error, "{folder}", app.string()), "{server}",
                                 "http://127.0.0.1:" + std::to_string(server.port())));
      break;
  }
  EXPECT_EQ(vel::testing::read_file(target), c.outcome == Outcome::installed ? c.program : kOldProgram);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));
  // Nothing left beside the program: the download went away with its failure.
  EXPECT_EQ(std::distance(fs::directory_iterator(app), fs::directory_iterator{}), 1);
  EXPECT_EQ(server.count("/velmora"), c.downloads ? 1u : 0u);
  EXPECT_EQ(server.count("/latest.json"), c.automation ? 1u : 0u);
}

TEST(Updater, InstallsOnlyAVerifiedNewerReleaseForItsOwnVersion) {
  const std::string not_match = "The signature of the update does not match.";
  const std::string wrong_size = "The downloaded update does not have the announced size.";
  const Case cases[] = {
      {.name = "pre-hashed ED signature", .outcome = Outcome::installed},
      {.name = "legacy Ed signature", .legacy = true, .outcome = Outcome::installed},
      {.name = "tampered file (ED)", .tampered = true, .error = not_match},
      {.name = "tampered file (Ed)", .legacy = true, .tampered = true, .error = not_match},
      {.name = "another key", .other_key = true, .error = "The update is signed with another key.", .downloads = false},
      {.name = "trusted comment altered", .comment_altered = true, .error = not_match, .downloads = false},
      {.name = "comment names another version",
       .signed_comment = "version:0.6.0 file:velmora",
       .error = "The signature of the update is not for version 0.7.0.",
       .downloads = false},
      {.name = "comment names no version",
       .signed_comment = "file:velmora",
       .error = "The signature of the update is not for version 0.7.0.",
       .downloads = false},
      {.name = "no linux-x86_64 entry",
       .linux_entry = false,
       .error = "The update information is not valid: no linux-x86_64 entry.",
       .downloads = false},
      {.name = "file shorter than announced", .size_change = 1, .error = wrong_size},
      {.name = "file longer than announced", .size_change = -1, .error = wrong_size},
      {.name = "version x.y",
       .version = "x.y",
       .error = "The update information is not valid: the version \"x.y\" is not a version.",
       .downloads = false},
      {.name = "read-only folder",
       .read_only_folder = true,
       .error = "Cannot replace {folder}: it is not writable by you.",
       .downloads = false},
      {.name = "plain http outside tests",
       .automation = false,
       .error = "The update address is not an https address: {server}/latest.json",
       .downloads = false},
      {.name = "same version", .version = "0.6.48", .outcome = Outcome::no_update, .downloads = false},
      // 9 < 48: compared as numbers, not as text.
      {.name = "older version", .version = "0.6.9", .outcome = Outcome::no_update, .downloads = false},
      {.name = "older pre-release", .version = "0.6.48-rc.1", .outcome = Outcome::no_update, .downloads = false},
  };
  for (const Case& c : cases) expect_outcome(c);
}

// The same key signs the builds of every platform: only a signature naming this build's platform,
// and no other, is taken, and a wrong one is refused before the file is asked for.
TEST(Updater, TakesOnlyASignatureForItsOwnPlatform) {
  const auto not_ours = [](const char* name, const char* comment) {
    return Case{.name = name,
                .signed_comment = comment,
                .error = "The signature of the update is not for linux-x86_64.",
                .downloads = false};
  };
  const Case cases[] = {
      {.name = "this platform", .outcome = Outcome::installed},
      {.name = "this platform, named first",
       .signed_comment = "platform:linux-x86_64 version:0.7.0",
       .outcome = Outcome::installed},
      not_ours("another platform", "version:0.7.0 platform:linux-aarch64 file:velmora"),
      not_ours("no platform", "version:0.7.0 file:velmora"),
      not_ours("ours as a prefix", "version:0.7.0 platform:linux-x86_64x file:velmora"),
      not_ours("a prefix of ours", "version:0.7.0 platform:linux-x86 file:velmora"),
      not_ours("an empty platform", "version:0.7.0 platform: file:velmora"),
      not_ours("two platforms", "version:0.7.0 platform:linux-aarch64 platform:linux-x86_64 file:velmora"),
      // The version is still checked first, and as before.
      {.name = "this platform, no version",
       .signed_comment = "platform:linux-x86_64 file:velmora",
       .error = "The signature of the update is not for version 0.7.0.",
       .downloads = false},
  };
  for (const Case& c : cases) expect_outcome(c);
}

// A signed release still has to be a program this computer runs: its ELF header is read before
// it replaces anything, and the program stays as it was when it is not one.
TEST(Updater, InstallsOnlyAProgramForItsOwnMachine) {
  const std::string ours = own_elf_header();
  ASSERT_EQ(ours.substr(0, 4), "\x7f" "ELF");
  ASSERT_EQ(ours[kElfClass], 2);                   // 64-bit
  ASSERT_EQ(ours[kElfData], 1);                    // little-endian
  ASSERT_EQ(ours.substr(kElfMachine, 2), std::string("\x3e\x00", 2));  // x86_64, as the texts below assume
  const auto edited = [&](std::size_t at, std::string_view bytes) {
    std::string header = ours;
    header.replace(at, bytes.size(), bytes);
    return header;
  };
  const std::string not_x86_64 = "The downloaded update is not a program for x86_64: ";
  const std::string not_linux = "The downloaded update is not a Linux program.";
  const Case cases[] = {
      {.name = "this machine's program", .outcome = Outcome::installed},
      {.name = "an aarch64 program",
       .program = new_program(edited(kElfMachine, std::string("\xb7\x00", 2))),
       .error = not_x86_64 + "it is built for aarch64."},
      {.name = "a 32-bit program",
       .program = new_program(edited(kElfClass, "\x01")),
       .error = not_x86_64 + "it is not a 64-bit program."},
      {.name = "a big-endian program",
       .program = new_program(edited(kElfData, "\x02")),
       .error = not_x86_64 + "it is not a little-endian program."},
      {.name = "a shell script", .program = new_program("#!/bin/sh\n"), .error = not_linux},
      {.name = "a gzip archive", .program = new_program(std::string("\x1f\x8b\x08\x00", 4)), .error = not_linux},
      {.name = "shorter than the header", .program = ours.substr(0, kElfHeaderBytes - 1), .error = not_linux},
  };
  for (const Case& c : cases) expect_outcome(c);
}

// The offer a check finds is kept for the install the page asks for later: through a failed
// check and a failed install, until a check finds nothing.
TEST(Updater, InstallsTheOfferItsLastCheckKept) {
  const Keys& keys = Keys::get();
  Scene scene;
  const auto& [dir, app, served, target, server] = scene;
  const std::string program = new_program();
  vel::testing::write_file(served / "velmora", program);
  ASSERT_NO_FATAL_FAILURE(minisign({"-S", "-W", "-s", keys.secret(false).string(), "-m", (served / "velmora").string(),
                                    "-x", (dir / "velmora.minisig").string(), "-t",
                                    "version:0.7.0 platform:linux-x86_64 file:velmora"},
                                   dir.path()));
  const Json entry = {{"url", server.url("velmora")},
                      {"signature", base64(vel::testing::read_file(dir / "velmora.minisig"))},
                      {"size", program.size()}};
  std::string tampered = program;
  tampered[tampered.size() / 2] ^= 1;

  const std::string nothing = "There is no update to install: check for updates first.";
  const struct {
    const char* step;      // "check" or "install"
    const char* manifest;  // the version served, or "windows" for a manifest without our entry
    bool tampered;         // the served file is not the signed one
    std::string got;
    bool replaced;  // the new program in place afterwards
  } steps[] = {
      {"install", "0.7.0", false, nothing, false},
      {"check", "0.7.0", false, "offer 0.7.0", false},
      {"check", "windows", false, "The update information is not valid: no linux-x86_64 entry.", false},
      {"install", "windows", true, "The signature of the update does not match.", false},
      {"install", "windows", false, "installed", true},
      {"check", "0.6.48", false, "no offer", true},
      {"install", "0.6.48", false, nothing, true},
  };
  Updater updater({.endpoint = server.url("latest.json"),
                   .pubkey = keys.pubkey_setting(),
                   .current_version = "0.6.48",
                   .target = target,
                   .allow_loopback_http = true});
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.step) + " with " + s.manifest + " served");
    const bool ours = std::string_view(s.manifest) != "windows";
    vel::testing::write_file(served / "latest.json",
                             Json{{"version", ours ? s.manifest : "0.7.0"},
                                  {"platforms", {{ours ? "linux-x86_64" : "windows-x86_64", entry}}}}
                                 .dump());
    vel::testing::write_file(served / "velmora", s.tampered ? tampered : program);
    std::string got;
    if (std::string_view(s.step) == "check") {
      const auto found = updater.check();
      got = !found ? found.error() : *found ? "offer " + (*found)->version : "no offer";
    } else {
      const auto installed = updater.install_found();
      got = installed ? "installed" : installed.error();
    }
    EXPECT_EQ(got, s.got);
    EXPECT_EQ(vel::testing::read_file(target), s.replaced ? program : kOldProgram);
  }
  EXPECT_EQ(server.count("/velmora"), 2u);  // the tampered file, then the signed one
}

// What the page is told of an offer: always the four keys, null for what the manifest left out.
TEST(Updater, WritesTheOfferForThePage) {
  const Update full{.version = "0.7.0",
                    .current_version = "0.6.48",
                    .date = "2026-05-01T12:00:00Z",
                    .notes = "Faster start-up.",
                    .url = "https://downloads.example.org/velmora",
                    .signature = "c2ln",
                    .size = 42};
  Update bare = full;
  bare.date.reset();
  bare.notes.reset();
  const struct {
    const char* name;
    std::optional<Update> offer;
    std::string json;  // empty: an error
  } cases[] = {
      {"no offer", std::nullopt, "null"},
      {"full", full,
       R"({"currentVersion":"0.6.48","date":"2026-05-01T12:00:00Z","notes":"Faster start-up.","version":"0.7.0"})"},
      {"without date and notes", bare, R"({"currentVersion":"0.6.48","date":null,"notes":null,"version":"0.7.0"})"},
      {"notes that are not UTF-8", Update{.version = "0.7.0", .current_version = "0.6.48", .notes = "\xff"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = offer_json(c.offer);
    if (c.json.empty()) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.json);
    }
  }
}

// The build setting holds the public-key file in base64; minisign's own file and its key line
// are read too, and all three give the same key.
TEST(Minisign, ReadsThePublicKeyInEachFormMinisignWrites) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(
      minisign({"-G", "-W", "-p", (dir / "k.pub").string(), "-s", (dir / "k.key").string()}, dir.path()));
  const std::string file = vel::testing::read_file(dir / "k.pub");
  const std::string key_line = file.substr(file.find('\n') + 1);
  const auto from_file = parse_public_key(file);
  ASSERT_TRUE(from_file.has_value());
  for (const std::string& text : {base64(file), key_line}) {
    const auto key = parse_public_key(text);
    ASSERT_TRUE(key.has_value()) << text;
    EXPECT_EQ(key->key_id, from_file->key_id);
    EXPECT_EQ(key->key, from_file->key);
  }
  EXPECT_FALSE(parse_public_key("untrusted comment: minisign public key\n").has_value());
  EXPECT_FALSE(parse_public_key(base64("not a key")).has_value());
}

}  // namespace
}  // namespace vel::updater
