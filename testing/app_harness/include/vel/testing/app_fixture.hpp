#pragma once

// The real program for front-end tests: `velmora --automation` driven by WebKitWebDriver under
// Xvfb, set up as a user's machine would look but all in scratch folders (its own home, XDG
// folders, data folder, credential-store service name, the suite's session bus), and, per
// test, with the shared real gateway on the local port, the fake account service, a user
// signed in before the window opens, and the pinned openclaw on its PATH.
//
//   AppFixture app({.real_gateway = true, .signed_in = true});
//   app.start();
//   EXPECT_EQ(app.invoke("is_authenticated").text, "true");
//   app.session().find_test_id("send").click();
//   app.restart();                  // abrupt end, same folders
//   EXPECT_EQ(app.quit_like_tray(), 0);
//
// One WebKitWebDriver (under xvfb-run) per fixture, kept across restarts. Calls block and
// throw (std::runtime_error, WebDriverError, WaitTimeout) with what went wrong and the
// program's log. Suites with real_gateway are marked LOCAL_GATEWAY_PORT (vel_add_test).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/testing/fake_account.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/webdriver.hpp"

namespace vel::testing {

class FakeModelService;
class RealGateway;
class WatchedChild;

struct AppOptions {
  std::string lang = "en_US.UTF-8";  // LANG of the program (and so its locale)
  // The shared real gateway of this test program on 127.0.0.1:18789 with the fake model
  // service: VEL_GATEWAY_URL and OPENCLAW_STATE_DIR point at it.
  bool real_gateway = false;
  // The fake account service as the account service (VEL_AUTH_BASE_URL).
  bool account_service = false;
  // Signs a user in through vel-invoke before the first start (implies account_service).
  bool signed_in = false;
  // The pinned openclaw and its Node first on the program's PATH (else /usr/bin:/bin only).
  bool openclaw_on_path = false;
  // VEL_GATEWAY_URL when not empty; else the shared gateway's with real_gateway, or a closed
  // loopback port, so that no test reaches a gateway it did not ask for.
  std::string gateway_url;
  // With real_gateway: the program names, for the account's provider, the model service the
  // shared gateway's openclaw.json already names (VEL_MODEL_BASE_URL), and logs at debug level,
  // so that its start-up refresh of the account's models finds nothing to change and says when
  // it is over (see start_settled()).
  bool keep_model_service = false;
  // Added to (or replacing names in) the program's environment.
  std::vector<std::pair<std::string, std::string>> extra_env;
  // The executable to launch (e.g. an installed copy, or the link to it); empty: this build's.
  std::filesystem::path program;
  // The fake account service's settings; sign-ins complete at the first poll.
  FakeAccountOptions account = {.pending_polls = 0};
  // Limits, only to keep a broken build from hanging.
  std::chrono::milliseconds start_timeout{90'000};
  std::chrono::milliseconds exit_timeout{30'000};
  std::chrono::milliseconds script_timeout{60'000};
};

// `account` with its key and membership offering the models of a test gateway's provider
// (testing/gateway_fixture): the program's refresh of the account's models (the chat's first
// model menu runs it) then finds nothing to rewrite, where a rewrite would point the provider
// elsewhere and restart the gateway on the local port.
FakeAccountOptions account_with_test_gateway_models(FakeAccountOptions account);

// A command's answer through the page's channel: `text` is the JSON text the program replied
// (the value, or the failure text as a JSON string).
struct PageReply {
  bool ok = false;
  std::string text;
  // The text parsed (discarded when it is not JSON).
  Json value() const;
  bool operator==(const PageReply&) const = default;
};
std::ostream& operator<<(std::ostream& os, const PageReply& r);

class AppFixture {
 public:
  // Makes the folders, starts the services asked for and the driver; the program is not
  // started yet (see start()).
  explicit AppFixture(AppOptions options = {});
  // Ends the program, its session and the driver; removes the credential-store entries of
  // its service name and the folders.
  ~AppFixture();
  AppFixture(const AppFixture&) = delete;
  AppFixture& operator=(const AppFixture&) = delete;

  // Before start: a user signed in through vel-invoke (start_device_flow, poll_device_flow)
  // against the fake account service; the current_auth_token value vel-invoke then reads.
  Json sign_in();
  // vel-invoke with the program's environment and `script` on its standard input; its
  // output lines, each a JSON object. Throws when it does not exit 0.
  std::vector<Json> run_invoke(const std::string& script);

  // Starts the program in a new WebDriver session and waits until its page's command channel
  // is there.
  void start();
  // start(), then on the dashboard once the start-up refresh of the account's models is over;
  // fails when that refresh rewrote the gateway's openclaw.json (needs keep_model_service).
  void start_settled();
  // Ends the program at once (SIGKILL) and waits until it is gone; the session ends.
  void kill();
  // kill() and start() with the same folders.
  void restart();
  // Ends the program through the tray's Quit path (SIGUSR2, which the program takes under
  // --automation) and waits until it is gone; its exit code (128 + signal when a signal ended
  // it). The session ends.
  int quit_like_tray();

  bool running() const;
  pid_t pid() const { return pid_; }  // the program's process, -1 when not running
  Session& session();
  // A variable of the running program's environment as it was started (DISPLAY and
  // XAUTHORITY of the driver's Xvfb reach the program this way), or none.
  std::optional<std::string> program_env(std::string_view name) const;
  const WebDriver& driver() const { return *driver_; }

  // One command through the page's channel, as the page calls it.
  PageReply invoke(std::string_view cmd, const Json& args = Json::object());

  // What the program printed (its log) since the last start, and across all starts.
  std::string log() const;
  std::string full_log() const;
  // True once `text` shows in log() within `limit`.
  bool wait_log(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  // Its folders and settings.
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path data_home() const { return home() / ".local" / "share"; }
  std::filesystem::path config_home() const { return home() / ".config"; }
  std::filesystem::path cache_home() const { return home() / ".cache"; }
  std::filesystem::path runtime_dir() const { return root() / "run"; }
  std::filesystem::path data_dir() const { return data_home() / "Velmora"; }  // VEL_DATA_DIR
  const std::string& keyring_service() const { return keyring_service_; }
  const std::vector<std::pair<std::string, std::string>>& env() const { return env_; }

  // The services asked for; throws when this fixture runs without them.
  FakeAccountService& account();
  RealGateway& gateway();
  FakeModelService& model();

 private:
  void build_env();
  void start_driver();
  // The executable started: AppOptions::program, else this build's.
  std::filesystem::path program() const;
  std::filesystem::path write_launcher();
  void wait_program_exit(const char* how);
  void end_session();
  [[noreturn]] void fail(const std::string& what) const;

  TempDir dir_;  // first made, last removed
  AppOptions options_;
  std::string keyring_service_;
  std::vector<std::pair<std::string, std::string>> env_;
  std::unique_ptr<FakeAccountService> account_;
  RealGateway* gateway_ = nullptr;  // the shared one
  FakeModelService* model_ = nullptr;
  std::unique_ptr<WatchedChild> driver_process_;
  std::unique_ptr<WebDriver> driver_;
  std::optional<Session> session_;
  pid_t pid_ = -1;
  unsigned starts_ = 0;
  std::uintmax_t log_offset_ = 0;
  std::int64_t next_call_id_ = 1'000'000'000;  // far above the page's own call ids
};

}  // namespace vel::testing
