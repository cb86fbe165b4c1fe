// Drags from another program onto the window, played over the driver's Xvfb with the X
// drag-and-drop protocol (the test is the drag's source, as a file manager would be): files
// reach the page as paths and never as a document the view loads; text still goes to the page.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/testing/app_fixture.hpp"
#include "vel/testing/support.hpp"
#include "x11_drag.hpp"
#include "x11_display.hpp"
#include "x11_windows.hpp"

namespace {

using Json = nlohmann::json;
using vel::testing::AppFixture;
using vel::testing::DisplayPtr;
using vel::testing::find_window;
using vel::testing::open_program_display;
using vel::testing::wait_for;
using vel::testing::XdndDrag;

// Records the "window:drag" events the program hands to the page, parsed, in order.
constexpr const char* kRecordDrags = R"JS(
const host = window.__vel;
window.__velDragEvents = [];
const original = host.emit;
host.emit = (name, text) => {
  if (name === 'window:drag') window.__velDragEvents.push(JSON.parse(text));
  return original.call(host, name, text);
};
)JS";
constexpr const char* kDragEvents = "return window.__velDragEvents;";

// A point of the screen inside the window, `dx`, `dy` from its centre.
std::pair<int, int> inside(Display* x, Window w, int dx = 0, int dy = 0) {
  XWindowAttributes a{};
  XGetWindowAttributes(x, w, &a);
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(x, w, DefaultRootWindow(x), a.width / 2 + dx, a.height / 2 + dy, &rx, &ry, &child);
  return {rx, ry};
}

// A local path as a file: URI, every byte outside the unreserved characters percent-encoded.
std::string file_uri(const std::string& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

struct ProgramWindow {
  DisplayPtr x;
  Window w = 0;
};

ProgramWindow program_window(const AppFixture& app) {
  ProgramWindow found{open_program_display(app)};
  if (!found.x) throw std::runtime_error("cannot open the program's display");
  const std::optional<Window> w = find_window(found.x.get(), "Velmora");
  if (!w) throw std::runtime_error("no window titled Velmora");
  found.w = *w;
  return found;
}

TEST(WindowDropGui, FilesDroppedOnTheWindowReachThePageAsTheirPaths) {
  vel::testing::TempDir files;
  const std::string spaced = (files / "quarterly report.txt").string();
  const std::string accented = (files / "résumé 文.md").string();
  for (const auto& p : {spaced, accented}) vel::testing::write_file(p, "x");
  AppFixture app;
  app.start();
  auto& s = app.session();
  const ProgramWindow win = program_window(app);
  s.execute(kRecordDrags);

  const std::string list = "# dragged from the file manager\r\n" + file_uri(spaced) +
                           "\r\nhttps://example.com/page.html\r\n" + "file://localhost" +
                           file_uri(accented).substr(7) + "\r\n";
  XdndDrag drag(win.x.get(), win.w, {{"text/uri-list", list}, {"UTF8_STRING", spaced}});
  const auto [x1, y1] = inside(win.x.get(), win.w);
  ASSERT_TRUE(drag.move_to(x1, y1)) << "the window accepts the files";
  EXPECT_EQ(wait_for("the page told of the drag", [&] { return s.execute(kDragEvents); },
                     [](const Json& v) { return v.size() >= 1; }),
            Json::parse(R"([{"type":"enter","paths":[]}])"));

  // A later move, well past the pace of "over" events.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const auto [x2, y2] = inside(win.x.get(), win.w, 40, 30);
  ASSERT_TRUE(drag.move_to(x2, y2));
  ASSERT_TRUE(drag.drop()) << "the window finishes the drop";

  const Json events = wait_for("the page told of the drop", [&] { return s.execute(kDragEvents); },
                               [](const Json& v) { return !v.empty() && v.back()["type"] == "drop"; });
  EXPECT_EQ(events, (Json{{{"type", "enter"}, {"paths", Json::array()}},
                          {{"type", "over"}, {"paths", Json::array()}},
                          {{"type", "drop"}, {"paths", {spaced, accented}}}}));
  // Only the window asked for the files' list; the view never took the drag.
  EXPECT_EQ(drag.requested(), (std::vector<std::string>{"text/uri-list"}));
  EXPECT_TRUE(app.wait_log("files dropped on the window paths=2"));
  EXPECT_EQ(s.url(), "velmora://localhost/");
  EXPECT_EQ(s.title(), "Velmora");
}

// Puts a text box over the whole page, for text dragged in from another program.
constexpr const char* kTextBox = R"JS(
const box = document.createElement('textarea');
box.id = 'drop-probe';
box.style.cssText = 'position:fixed;inset:0;width:100vw;height:100vh;z-index:2147483647';
document.body.appendChild(box);
)JS";
constexpr const char* kTextBoxValue = "return document.getElementById('drop-probe').value;";

TEST(WindowDropGui, AFileDragThatLeavesIsToldAndTextStillDropsIntoThePage) {
  AppFixture app;
  app.start();
  auto& s = app.session();
  const ProgramWindow win = program_window(app);
  s.execute(kRecordDrags);
  const auto [x, y] = inside(win.x.get(), win.w);

  {
    XdndDrag files(win.x.get(), win.w, {{"text/uri-list", "file:///tmp/notes.txt\r\n"}});
    ASSERT_TRUE(files.move_to(x, y));
    files.leave();
    EXPECT_EQ(wait_for("the page told the drag left", [&] { return s.execute(kDragEvents); },
                       [](const Json& v) { return v.size() >= 2; }),
              Json::parse(R"([{"type":"enter","paths":[]},{"type":"leave","paths":[]}])"));
  }

  // Text is the page's: the view takes it as before, and the window says nothing.
  s.execute(kTextBox);
  XdndDrag text(win.x.get(), win.w, {{"text/plain;charset=utf-8", "dragged words"}, {"UTF8_STRING", "dragged words"}});
  ASSERT_TRUE(text.hover_until_accepted(x, y)) << "the page accepts text over its text box";
  ASSERT_TRUE(text.drop());
  EXPECT_EQ(wait_for("the text in the box", [&] { return s.execute(kTextBoxValue); },
                     [](const Json& v) { return v != ""; }),
            "dragged words");
  EXPECT_EQ(s.execute(kDragEvents).size(), 2u);
  EXPECT_EQ(s.url(), "velmora://localhost/");
}

}  // namespace
