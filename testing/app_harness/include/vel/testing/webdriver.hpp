#pragma once

// A small WebDriver client (the W3C protocol over HTTP) for WebKitWebDriver: sessions, element
// lookup by CSS selector or data-testid, clicks, typing, text and attributes, scripts,
// screenshots, and a polling wait. Calls block; a failed call throws WebDriverError with the
// driver's answer.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vel {
class HttpClient;
}

namespace vel::testing {

using Json = nlohmann::json;

// A call the driver refused or did not answer: the request, the HTTP status (0 without an
// answer), the W3C error code ("no such element", "javascript error", …) and message, and
// the answer's body as it came.
class WebDriverError : public std::runtime_error {
 public:
  WebDriverError(std::string request, long http_status, std::string error, std::string message, std::string body);
  const std::string& request() const { return request_; }
  long http_status() const { return http_status_; }
  const std::string& error() const { return error_; }  // empty without a W3C error answer
  const std::string& driver_message() const { return message_; }
  const std::string& body() const { return body_; }

 private:
  std::string request_;
  long http_status_;
  std::string error_;
  std::string message_;
  std::string body_;
};

// A wait that ran out: what was awaited and what was last seen.
class WaitTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// WebDriver's key values.
inline constexpr const char* kEnterKey = "\uE007";
inline constexpr const char* kControlKey = "\uE009";

struct WaitOptions {
  std::chrono::milliseconds timeout{30'000};  // only to keep a broken build from hanging
  std::chrono::milliseconds interval{50};
};

// Polls `look` until `done` holds for what it returns, and returns that value. An exception
// from `look` (an element not there yet) counts as "not yet". On time-out throws WaitTimeout
// naming `what` and the last value or error seen.
Json wait_for(std::string_view what, const std::function<Json()>& look, const std::function<bool(const Json&)>& done,
              WaitOptions options = {});

// The CSS selector of the elements whose data-testid is `id`: [data-testid="<id>"].
std::string by_test_id(std::string_view id);

// The HTTP side: one driver at `base_url` ("http://127.0.0.1:<port>").
class WebDriver {
 public:
  explicit WebDriver(std::string base_url, std::chrono::milliseconds http_timeout = std::chrono::minutes(2));

  const std::string& base_url() const { return base_url_; }
  // GET /status answers "ready": true.
  bool ready() const;
  // One call: `path` below the base ("/session/…"); the "value" of the answer.
  Json call(std::string_view method, const std::string& path, const Json& body = nullptr) const;

 private:
  std::string base_url_;
  std::shared_ptr<HttpClient> http_;
};

// An element of a session's page. Holds a pointer to the driver, which outlives it.
class Element {
 public:
  Element(const WebDriver* driver, std::string session_path, std::string id);

  const std::string& id() const { return id_; }
  // The element as a script argument (the W3C element reference).
  Json ref() const;

  void click() const;
  // Sends `text` as key strokes to the element (element send keys).
  void type(std::string_view text) const;
  void clear() const;
  std::string text() const;
  // The attribute's value, or null when the element has none.
  Json attribute(std::string_view name) const;
  // The DOM property's value (value, checked, …).
  Json property(std::string_view name) const;
  bool displayed() const;
  bool enabled() const;

  // Elements inside this one.
  Element find(std::string_view css) const;
  std::vector<Element> find_all(std::string_view css) const;

 private:
  Json call(std::string_view method, const std::string& sub, const Json& body = nullptr) const;

  const WebDriver* driver_;
  std::string session_path_;
  std::string id_;
};

// What a new session starts: the browser binary and its arguments
// (webkitgtk:browserOptions).
struct BrowserOptions {
  std::filesystem::path binary;
  std::vector<std::string> args;
  std::chrono::milliseconds script_timeout{60'000};  // execute_async's limit
};

// A WebDriver session. Holds a pointer to the driver, which outlives it. The session lives
// until end() (or the driver's end).
class Session {
 public:
  // POST /session with `browser`; the session with its script time-out set.
  static Session start(const WebDriver& driver, const BrowserOptions& browser);

  const std::string& id() const { return id_; }
  // What the driver said the session runs ("browserName", "browserVersion", …).
  const Json& capabilities() const { return capabilities_; }

  std::string title() const;
  std::string url() const;

  // The first element matching a CSS selector; throws WebDriverError ("no such element").
  Element find(std::string_view css) const;
  std::vector<Element> find_all(std::string_view css) const;
  Element find_test_id(std::string_view id) const { return find(by_test_id(id)); }
  std::vector<Element> find_all_test_id(std::string_view id) const { return find_all(by_test_id(id)); }
  // Waits until an element matches `css`.
  Element wait_element(std::string_view css, WaitOptions options = {}) const;

  // The trimmed text of the first element matching `css`; "" when none matches.
  std::string text(std::string_view css) const;
  std::string text_of_test_id(std::string_view id) const { return text(by_test_id(id)); }
  // Waits until the text of the first element matching `css` satisfies `done`; that text.
  // `what` names the wait in the time-out's message.
  std::string wait_text(std::string_view what, std::string_view css, const std::function<bool(const std::string&)>& done,
                        WaitOptions options = {}) const;

  // Keys held down in the order given and let go in the reverse order, sent to the focused
  // element (Ctrl+V is {kControlKey, "v"}).
  void press_keys(const std::vector<std::string>& keys) const;

  // Runs `script` as a function body with `args` (arguments[0…]); its return value.
  Json execute(std::string_view script, Json args = Json::array()) const;
  // The same, asynchronous: the script calls its last argument with the result.
  Json execute_async(std::string_view script, Json args = Json::array()) const;

  // The page as PNG bytes; save_screenshot writes them to a file (folders created).
  std::string screenshot() const;
  void save_screenshot(const std::filesystem::path& file) const;

  // DELETE /session/<id>.
  void end() const;

  // Any other call, `sub` below /session/<id> ("" for the session itself).
  Json call(std::string_view method, const std::string& sub, const Json& body = nullptr) const;

 private:
  Session(const WebDriver* driver, std::string id, Json capabilities);

  const WebDriver* driver_;
  std::string id_;
  std::string path_;
  Json capabilities_;
};

}  // namespace vel::testing
