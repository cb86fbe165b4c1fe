/*
 * Speaks the W3C WebDriver protocol to a driver over HTTP. Element and Session methods add their
 * own path to a command and hand it to WebDriver::call, which unwraps the answer's "value" or
 * throws WebDriverError. Session::start opens the session the other commands run in, and the
 * elements it finds keep the session's path and a pointer to the driver, so the WebDriver has to
 * outlive them. Since the page changes at its own pace, wait_for repeats a look until a condition
 * holds, treating errors as "not yet".
 */
#include "vel/testing/webdriver.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "vel/client/http_client.hpp"
#include "vel/client/json.hpp"

namespace vel::testing {

namespace {

// The W3C key of an element reference.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

std::string text_member(const Json& obj, std::string_view key) {
  return std::string(json::string_member(obj, key).value_or(""));
}

// The errors carry status 200 because call() has already thrown for any other status: here the
// driver reported success but its answer lacks the reference.
std::string element_id(const Json& value, const std::string& request) {
  const std::string id = text_member(value, kElementKey);
  if (id.empty()) throw WebDriverError(request, 200, "", "the answer holds no element reference", value.dump());
  return id;
}

// Standard base64 with padding, as the driver sends screenshots.
std::string decode_base64(const std::string& text, const std::string& request) {
  // Four characters hold three bytes, and EVP_DecodeBlock counts the padding as bytes too. For
  // "TQ==" it returns 3, the two '=' take off 2, and the single byte "M" remains.
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || text.size() % 4 != 0) throw WebDriverError(request, 200, "", "the screenshot is not base64", "");
  std::size_t size = static_cast<std::size_t>(n);
  for (auto it = text.rbegin(); it != text.rend() && *it == '=' && size > 0; ++it) --size;  // padding decodes to 0
  out.resize(size);
  return out;
}

}  // namespace

// The base class is initialised before the members, so the message is formatted while the strings
// are still intact; the moves come after it.
WebDriverError::WebDriverError(std::string request, long http_status, std::string error, std::string message,
                               std::string body)
    : std::runtime_error(fmt::format("webdriver {}: {}{}{} (HTTP {}) {}", request, error, error.empty() ? "" : ": ",
                                     message, http_status, body)),
      request_(std::move(request)),
      http_status_(http_status),
      error_(std::move(error)),
      message_(std::move(message)),
      body_(std::move(body)) {}

// Looks at least once, even with a zero timeout, because the deadline is checked after the look. A
// look in progress is not interrupted, so the wait can outlast the timeout by an interval and one
// look.
Json wait_for(std::string_view what, const std::function<Json()>& look, const std::function<bool(const Json&)>& done,
              WaitOptions options) {
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  std::string last = "nothing yet";
  for (;;) {
    try {
      Json seen = look();
      if (done(seen)) return seen;
      last = seen.dump();
    } catch (const std::exception& e) {
      // An exception from look or done counts as "not yet", so a look may simply throw while its
      // target is missing. The last error or value ends up in the WaitTimeout message.
      last = std::string("error: ") + e.what();
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(options.interval);
  }
  throw WaitTimeout(fmt::format("waited {} ms for {}; last seen: {}", options.timeout.count(), what, last));
}

std::string by_test_id(std::string_view id) {
  std::string out = "[data-testid=\"";
  for (char c : id) {
    // Inside a quoted CSS string a bare quote would end the value and a bare backslash would start
    // an escape.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\"]";
  return out;
}

WebDriver::WebDriver(std::string base_url, std::chrono::milliseconds http_timeout) : base_url_(std::move(base_url)) {
  auto http = HttpClient::build({.timeout = http_timeout});
  if (!http) throw std::runtime_error("webdriver: no HTTP client: " + http.error());
  http_ = std::move(*http);
}

// Reports an unreachable driver, a bad status or a missing flag as false instead of throwing, so
// it can be polled while the driver starts.
bool WebDriver::ready() const {
  auto r = http_->perform({"GET", base_url_ + "/status", {}, ""});
  if (!r || r->status != 200) return false;
  const Json answer = Json::parse(r->body, nullptr, false);
  const Json* value = json::object_member(answer, "value");
  return value && json::bool_member(*value, "ready") == true;
}

Json WebDriver::call(std::string_view method, const std::string& path, const Json& body) const {
  const std::string request = fmt::format("{} {}", method, path);
  // WebDriver wants a JSON object as the body of every POST, so a command without parameters sends
  // "{}"; a GET or DELETE without a body sends nothing.
  HttpRequest req{std::string(method), base_url_ + path, {{"Content-Type", "application/json"}},
                  body.is_null() ? (method == "POST" ? "{}" : "") : body.dump()};
  auto r = http_->perform(req);
  // Status 0 marks a request that got no HTTP answer at all, as opposed to an error the driver
  // reported.
  if (!r) throw WebDriverError(request, 0, "", r.error().message, "");
  const Json answer = Json::parse(r->body, nullptr, false);
  const Json* found = json::member(answer, "value");
  // Copied, because found points into answer. An answer without "value" gives null.
  const Json value = found ? *found : Json();
  if (r->status != 200) {
    throw WebDriverError(request, r->status, text_member(value, "error"), text_member(value, "message"), r->body);
  }
  return value;
}

Element::Element(const WebDriver* driver, std::string session_path, std::string id)
    : driver_(driver), session_path_(std::move(session_path)), id_(std::move(id)) {}

// The form in which WebDriver passes elements in JSON: put into the args of execute(), it reaches
// the script as the DOM node.
Json Element::ref() const { return Json{{kElementKey, id_}}; }

Json Element::call(std::string_view method, const std::string& sub, const Json& body) const {
  return driver_->call(method, session_path_ + "/element/" + id_ + sub, body);
}

void Element::click() const { call("POST", "/click"); }

// The keys are added to what the field already holds; clear() first to replace it.
void Element::type(std::string_view text) const { call("POST", "/value", Json{{"text", std::string(text)}}); }

void Element::clear() const { call("POST", "/clear"); }

std::string Element::text() const {
  const Json v = call("GET", "/text");
  return v.is_string() ? v.get<std::string>() : v.dump();
}

Json Element::attribute(std::string_view name) const { return call("GET", "/attribute/" + std::string(name)); }

// Reads the live DOM property: typed text shows up in the property "value", while the attribute of
// that name keeps what the markup gave it.
Json Element::property(std::string_view name) const { return call("GET", "/property/" + std::string(name)); }

// Comparing with true makes null or another type count as false.
bool Element::displayed() const { return call("GET", "/displayed") == true; }

bool Element::enabled() const { return call("GET", "/enabled") == true; }

Element Element::find(std::string_view css) const {
  const Json v = call("POST", "/element", Json{{"using", "css selector"}, {"value", std::string(css)}});
  return Element(driver_, session_path_, element_id(v, "find " + std::string(css)));
}

// No match is an empty list here, whereas find() throws when the driver answers "no such element".
std::vector<Element> Element::find_all(std::string_view css) const {
  const Json v = call("POST", "/elements", Json{{"using", "css selector"}, {"value", std::string(css)}});
  std::vector<Element> out;
  for (const auto& e : v.is_array() ? v : Json::array()) out.emplace_back(driver_, session_path_, element_id(e, "find all"));
  return out;
}

// Members are initialised in the order the class declares them, so id_ must stay declared before
// path_, which is built from it.
Session::Session(const WebDriver* driver, std::string id, Json capabilities)
    : driver_(driver), id_(std::move(id)), path_("/session/" + id_), capabilities_(std::move(capabilities)) {}

Session Session::start(const WebDriver& driver, const BrowserOptions& browser) {
  const Json options = {{"binary", browser.binary.string()}, {"args", browser.args}};
  // The doubled braces matter: {{"key", value}} is an object with one member, while {"key", value}
  // would be an array of two.
  const Json caps = {{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", options}}}}}};
  const Json value = driver.call("POST", "/session", caps);
  const std::string id = text_member(value, "sessionId");
  if (id.empty()) throw WebDriverError("POST /session", 200, "", "the answer holds no session id", value.dump());
  Session s(&driver, id, value.contains("capabilities") ? value["capabilities"] : Json::object());
  // Set before the session is handed out, so that every script the caller runs is already under
  // this limit, which WebDriver takes in milliseconds.
  s.call("POST", "/timeouts", Json{{"script", browser.script_timeout.count()}});
  return s;
}

Json Session::call(std::string_view method, const std::string& sub, const Json& body) const {
  return driver_->call(method, path_ + sub, body);
}

std::string Session::title() const {
  const Json v = call("GET", "/title");
  return v.is_string() ? v.get<std::string>() : v.dump();
}

std::string Session::url() const {
  const Json v = call("GET", "/url");
  return v.is_string() ? v.get<std::string>() : v.dump();
}

Element Session::find(std::string_view css) const {
  const Json v = call("POST", "/element", Json{{"using", "css selector"}, {"value", std::string(css)}});
  return Element(driver_, path_, element_id(v, "find " + std::string(css)));
}

std::vector<Element> Session::find_all(std::string_view css) const {
  const Json v = call("POST", "/elements", Json{{"using", "css selector"}, {"value", std::string(css)}});
  std::vector<Element> out;
  for (const auto& e : v.is_array() ? v : Json::array()) out.emplace_back(driver_, path_, element_id(e, "find all"));
  return out;
}

Element Session::wait_element(std::string_view css, WaitOptions options) const {
  // wait_for carries Json, so the look returns the element's reference and the id is taken out of
  // it again below. The condition is always true, since find() throws until the element is there.
  const Json found = wait_for(
      "an element " + std::string(css), [&] { return find(css).ref(); }, [](const Json&) { return true; }, options);
  return Element(driver_, path_, text_member(found, kElementKey));
}

// A missing element and an empty one both give "". textContent also covers hidden text, which
// Element::text() leaves out as not rendered.
std::string Session::text(std::string_view css) const {
  const Json text = execute("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null",
                            Json::array({std::string(css)}));
  return text.is_string() ? text.get<std::string>() : std::string();
}

// done sees "" while the element does not exist yet, so a condition that accepts an empty string
// can succeed too early.
std::string Session::wait_text(std::string_view what, std::string_view css,
                               const std::function<bool(const std::string&)>& done, WaitOptions options) const {
  return wait_for(
             what, [&] { return Json(text(css)); }, [&](const Json& v) { return done(v.get<std::string>()); }, options)
      .get<std::string>();
}

void Session::press_keys(const std::vector<std::string>& keys) const {
  Json actions = Json::array();
  for (const auto& k : keys) actions.push_back({{"type", "keyDown"}, {"value", k}});
  // Released in reverse, so the keys form a chord: {Control, a} becomes Control down, a down, a
  // up, Control up.
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) actions.push_back({{"type", "keyUp"}, {"value", *k}});
  call("POST", "/actions", {{"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}})}});
  // Releasing the actions resets the driver's input state, so nothing stays pressed for the next
  // call.
  call("DELETE", "/actions");
}

Json Session::execute(std::string_view script, Json args) const {
  return call("POST", "/execute/sync", Json{{"script", std::string(script)}, {"args", std::move(args)}});
}

// The script gets a callback as its last argument, after args, and ends by calling it with the
// result; until then the call blocks, up to the script timeout.
Json Session::execute_async(std::string_view script, Json args) const {
  return call("POST", "/execute/async", Json{{"script", std::string(script)}, {"args", std::move(args)}});
}

std::string Session::screenshot() const {
  const Json v = call("GET", "/screenshot");
  if (!v.is_string()) throw WebDriverError("GET /screenshot", 200, "", "the answer holds no image", v.dump());
  return decode_base64(v.get<std::string>(), "GET /screenshot");
}

void Session::save_screenshot(const std::filesystem::path& file) const {
  // Taken before the file is opened, so a failed screenshot does not truncate an existing file.
  const std::string png = screenshot();
  // A bare file name has an empty parent path, which create_directories cannot make.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << png;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// After this the driver no longer knows the session, so further calls through it or its elements
// throw.
void Session::end() const { driver_->call("DELETE", path_); }

}  // namespace vel::testing
