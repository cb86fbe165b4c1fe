// Installing and updating, with the real program: each test installs this build into a scratch
// prefix with the install rules and starts that copy. The installed copy carries its desktop
// entry and icons and shows the window class its entry names; a newer release signed here with
// minisign and served on loopback is offered at the first dashboard, installed over the
// installed executable byte for byte, and a tampered one is refused with the download page; an
// offer put off with "Later" stays hidden across a restart until a newer one comes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <span>
#include <sstream>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "vel/protocol/base64.hpp"
#include "vel/testing/app_fixture.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/static_server.hpp"
#include "vel/testing/support.hpp"

namespace {

namespace fs = std::filesystem;
using vel::testing::AppFixture;
using vel::testing::AppOptions;
using vel::testing::by_test_id;
using vel::testing::Json;
using vel::testing::StaticServer;
using vel::testing::TempDir;
using namespace std::chrono_literals;

// The release offered: a small file, not this build (the test never runs it), that starts with
// this test program's ELF header, as the updater installs only a program for its own machine.
std::string release_bytes(const std::string& version) {
  std::ifstream self("/proc/self/exe", std::ios::binary);
  std::string header(64, '\0');
  self.read(header.data(), static_cast<std::streamsize>(header.size()));
  return header + "echo velmora " + version + "\n";
}

// A command's output; fails the test when it does not exit 0.
std::string run(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd) {
  auto result = vel::testing::run_command({.program = program, .args = args, .env = vel::testing::inherited_env()},
                                          cwd, std::chrono::seconds(120));
  if (!result) throw std::runtime_error(program + ": " + result.error().display());
  if (!result->ok()) {
    std::ostringstream why;
    why << program << " failed: " << *result;
    throw std::runtime_error(why.str());
  }
  return result->out;
}

std::string base64(const std::string& bytes) {
  std::string out = vel::protocol::base64_encode_unpadded(
      vel::protocol::Base64Alphabet::Standard,
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  out.append((4 - out.size() % 4) % 4, '=');
  return out;
}

// The banner atop the dashboard as drawn, or null when it is not shown.
constexpr const char* kBannerScript = R"JS(
const b = document.querySelector('[data-testid="update-banner"]');
if (!b) return null;
return { phase: b.dataset.phase, text: b.textContent.replace(/\s+/g, ' ').trim(),
         title: b.querySelector('strong')?.textContent.trim() ?? null,
         download: !!b.querySelector('[data-testid="update-banner-download"]') };
)JS";

class UpdateGui : public ::testing::Test {
 protected:
  void SetUp() override {
    run(VEL_CMAKE_COMMAND, {"--install", VEL_BUILD_DIR, "--prefix", prefix().string()}, scratch_.path());
    run("/usr/bin/minisign", {"-G", "-W", "-p", (scratch_ / "release.pub").string(), "-s",
                              (scratch_ / "release.key").string()},
        scratch_.path());
    server_ = std::make_unique<StaticServer>(scratch_ / "served");
  }

  fs::path prefix() const { return scratch_ / "prefix"; }
  fs::path installed() const { return prefix() / "lib" / "velmora" / "velmora"; }

  // Signs `bytes` as the release of `version` and offers it in the manifest; `tampered`: one
  // byte of the file served differs from the one signed.
  void offer(const std::string& version, const std::string& bytes, bool tampered = false) {
    const fs::path served = scratch_ / "served";
    fs::create_directories(served);
    vel::testing::write_file(served / "velmora", bytes);
    run("/usr/bin/minisign",
        {"-S", "-W", "-s", (scratch_ / "release.key").string(), "-m", (served / "velmora").string(), "-x",
         (scratch_ / "velmora.minisig").string(), "-t", "version:" + version + " platform:linux-x86_64 file:velmora"},
        scratch_.path());
    std::string file = bytes;
    if (tampered) file[file.size() / 2] ^= 1;
    vel::testing::write_file(served / "velmora", file);
    const Json entry = {{"url", server_->url("velmora")},
                        {"signature", base64(vel::testing::read_file(scratch_ / "velmora.minisig"))},
                        {"size", file.size()}};
    const Json manifest = {{"version", version},
                           {"notes", "Faster start-up."},
                           {"pub_date", "2026-12-01T12:00:00Z"},
                           {"platforms", {{"linux-x86_64", entry}}}};
    vel::testing::write_file(served / "latest.json", manifest.dump());
  }

  // The installed copy, signed in against the shared gateway, asking this test's server.
  AppFixture& make(std::string lang = "en_US.UTF-8") {
    const std::string pubkey = base64(vel::testing::read_file(scratch_ / "release.pub"));
    app_ = std::make_unique<AppFixture>(AppOptions{
        .lang = std::move(lang),
        .real_gateway = true,
        .signed_in = true,
        .extra_env = {{"VEL_TEST_UPDATER_ENDPOINT", server_->url("latest.json")}, {"VEL_TEST_UPDATER_PUBKEY", pubkey}},
        .program = prefix() / "bin" / "velmora"});
    return *app_;
  }

  // Started, on the dashboard, once its silent check asked the server (`checks` in all).
  void start_and_check(std::size_t checks) {
    app_->start();
    app_->session().wait_element(by_test_id("dashboard"), {.timeout = 60s});
    vel::testing::wait_for(
        "the silent update check", [&] { return Json(server_->count("/latest.json")); },
        [&](const Json& n) { return n.get<std::size_t>() >= checks; }, {.timeout = 30s});
  }

  Json banner() { return app_->session().execute(kBannerScript); }

  Json wait_banner(const std::string& what, const std::function<bool(const Json&)>& done) {
    return vel::testing::wait_for(what, [&] { return banner(); }, done, {.timeout = 60s, .interval = 100ms});
  }

  // The About card's Updates row on the Status page.
  std::string about_updates() {
    app_->session().find_test_id("sidebar-settings").click();
    app_->session().wait_element(by_test_id("settings-page-profile"));
    app_->session().find_test_id("settings-nav-status").click();
    return app_->session().wait_element(by_test_id("about-update-status")).text();
  }

  AppFixture& app() { return *app_; }
  StaticServer& server() { return *server_; }
  const TempDir& scratch() const { return scratch_; }

 private:
  TempDir scratch_;
  std::unique_ptr<StaticServer> server_;
  std::unique_ptr<AppFixture> app_;
};

// The install puts the program, its link, a valid desktop entry and three icons under the
// prefix; the window's class is the one the entry names; uninstalling leaves none of them.
TEST_F(UpdateGui, TheInstalledCopyHasItsEntryAndIconsAndItsWindowClassAndUninstallsCleanly) {
  const fs::path desktop = prefix() / "share" / "applications" / "velmora.desktop";
  const std::vector<fs::path> placed = {
      installed(),
      prefix() / "bin" / "velmora",
      desktop,
      prefix() / "share" / "icons" / "hicolor" / "32x32" / "apps" / "velmora.png",
      prefix() / "share" / "icons" / "hicolor" / "128x128" / "apps" / "velmora.png",
      prefix() / "share" / "icons" / "hicolor" / "256x256" / "apps" / "velmora.png"};
  for (const fs::path& p : placed) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
  EXPECT_EQ(fs::canonical(prefix() / "bin" / "velmora"), fs::canonical(installed()));
  EXPECT_NO_THROW(run("/usr/bin/desktop-file-validate", {desktop.string()}, scratch().path()));
  std::smatch m;
  const std::string entry = vel::testing::read_file(desktop);
  ASSERT_TRUE(std::regex_search(entry, m, std::regex("\nStartupWMClass=([^\n]*)"))) << entry;
  const std::string wm_class = m[1];
  EXPECT_TRUE(std::regex_search(entry, m, std::regex("\nExec=([^\n]*)"))) << entry;
  EXPECT_EQ(m[1], (prefix() / "bin" / "velmora").string()) << entry;

  // The running copy is the installed one, and its main window has that class.
  make();
  app().start();
  app().session().wait_element(by_test_id("dashboard"), {.timeout = 60s});
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(app().pid()) + "/exe"), fs::canonical(installed()));
  const auto display = app().program_env("DISPLAY");
  const auto xauthority = app().program_env("XAUTHORITY");
  ASSERT_TRUE(display && xauthority);
  auto tree = vel::testing::run_command(
      {.program = "/usr/bin/xwininfo", .args = {"-root", "-tree"}, .env = {{"DISPLAY", *display}, {"XAUTHORITY", *xauthority}}},
      scratch().path(), std::chrono::seconds(30));
  ASSERT_TRUE(tree && tree->ok());
  // A window line reads: 0x… "Velmora": ("velmora" "Velmora")  1200x800+0+0  +0+0
  EXPECT_NE(tree->out.find("(\"velmora\" \"" + wm_class + "\")"), std::string::npos) << tree->out;
  EXPECT_EQ(app().quit_like_tray(), 0);

  run(VEL_SOURCE_DIR "/scripts/install", {"--uninstall", "--prefix", prefix().string()}, scratch().path());
  for (const fs::path& p : placed) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
  EXPECT_FALSE(fs::exists(prefix())) << "the install made the prefix; uninstalling removes it";
}

// A newer signed release: offered at the first dashboard, "Update now" puts it over the
// installed executable (byte for byte, executable) and says so, on the banner and in About.
TEST_F(UpdateGui, ANewerSignedReleaseIsInstalledOverTheInstalledExecutable) {
  const std::string release = release_bytes("0.7.0");
  offer("0.7.0", release);
  make();
  start_and_check(1);
  const Json offered = wait_banner("the offer", [](const Json& b) { return b.is_object() && b["phase"] == "available"; });
  EXPECT_EQ(offered["title"], "New version available") << offered;
  EXPECT_NE(offered["text"].get<std::string>().find("Version 0.7.0 is ready to install."), std::string::npos) << offered;

  app().session().find_test_id("update-banner-install").click();
  const Json done = wait_banner("the update in place", [](const Json& b) { return b.is_object() && b["phase"] == "installed"; });
  EXPECT_NE(done["text"].get<std::string>().find("Update ready — restart the app to apply."), std::string::npos) << done;
  EXPECT_EQ(vel::testing::read_file(installed()), release);
  struct stat st{};
  ASSERT_EQ(::stat(installed().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(server().count("/velmora"), 1u);
  // Nothing else is left beside it.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(installed().parent_path())) beside.push_back(e.path().filename());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"install-manifest.txt", "resources", "velmora"}));
  EXPECT_EQ(about_updates(), "Update installed — restart to apply.");
}

// A tampered file: the update fails with the download page offered, and the installed
// executable is the one installed.
TEST_F(UpdateGui, ATamperedReleaseIsRefusedAndTheInstalledExecutableStays) {
  const std::string before = vel::testing::read_file(installed());
  offer("0.7.0", release_bytes("0.7.0"), /*tampered=*/true);
  make();
  start_and_check(1);
  wait_banner("the offer", [](const Json& b) { return b.is_object() && b["phase"] == "available"; });
  app().session().find_test_id("update-banner-install").click();
  const Json failed = wait_banner("the failure", [](const Json& b) { return b.is_object() && b["phase"] == "error"; });
  EXPECT_EQ(failed["title"], "Update failed.") << failed;
  EXPECT_EQ(failed["download"], true) << failed;
  EXPECT_TRUE(vel::testing::read_file(installed()) == before) << "the installed executable changed";
  EXPECT_EQ(about_updates(), "The signature of the update does not match.");
}

// In Chinese: an offer put off with "Later" stays hidden across the tray's Quit and a new start;
// a newer one shows again.
TEST_F(UpdateGui, AnOfferPutOffStaysHiddenAcrossARestartUntilANewerOne) {
  offer("0.7.0", release_bytes("0.7.0"));
  make("zh_CN.UTF-8");
  start_and_check(1);
  const Json offered = wait_banner("the offer", [](const Json& b) { return b.is_object() && b["phase"] == "available"; });
  EXPECT_EQ(offered["title"], "\u6709\u65b0\u7248\u672c\u53ef\u7528") << offered;  // 有新版本可用
  app().session().find_test_id("update-banner-close").click();
  wait_banner("the offer put off", [](const Json& b) { return b.is_null(); });

  EXPECT_EQ(app().quit_like_tray(), 0);
  start_and_check(2);
  // The check has answered 0.7.0 again: the About row knows it, the banner stays hidden.
  vel::testing::wait_for(
      "the offer known again", [&] { return Json(about_updates()); },
      [](const Json& s) { return s.get<std::string>().find("0.7.0") != std::string::npos; }, {.timeout = 30s});
  EXPECT_TRUE(banner().is_null()) << banner();

  offer("0.7.1", release_bytes("0.7.1"));
  EXPECT_EQ(app().quit_like_tray(), 0);
  start_and_check(3);
  const Json newer = wait_banner("the newer offer", [](const Json& b) { return b.is_object() && b["phase"] == "available"; });
  EXPECT_NE(newer["text"].get<std::string>().find("0.7.1"), std::string::npos) << newer;
}

}  // namespace
