// A long conversation in the real program: 5,000 stored messages (mixed Markdown replies, as
// the page benchmark's store holds them) scrolled back page by page to the first message, which
// then shows at the top; the question rail taking the reader from the newest messages to a
// question on the oldest page; and, all along, only a few pages of bubbles in the DOM, in the
// conversation's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../../bench/store_fixture.hpp"
#include "vel/testing/app_fixture.hpp"
#include "vel/testing/support.hpp"

namespace {

using vel::testing::AppFixture;
using vel::testing::AppOptions;
using vel::testing::by_test_id;
using vel::testing::Json;
using namespace std::chrono_literals;

constexpr std::size_t kMessages = 5'000;
// Three pages of 50: what "a few pages" allows in the DOM at once.
constexpr std::size_t kMostDrawn = 150;
// The question rail draws the markers near its own view only.
constexpr std::size_t kMostMarkers = 300;

// The drawn bubbles' ids in DOM order, and how the first one sits in the transcript.
constexpr const char* kDrawn = R"JS(
const view = document.querySelector('[data-testid="chat-transcript"]');
const bubbles = [...view.querySelectorAll('[data-testid="chat-bubble"]')];
const box = view.getBoundingClientRect();
const top = (id) => {
  const el = bubbles.find((b) => b.dataset.id === id);
  return el ? el.getBoundingClientRect().top - box.top : null;
};
return { ids: bubbles.map((b) => b.dataset.id), scrollTop: view.scrollTop, top: top(arguments[0] ?? '') };
)JS";

// Scrolls the transcript to its top until `first` is drawn or `pages` older pages came in,
// counting the bubbles in the DOM after every frame; the most seen.
constexpr const char* kScrollBack = R"JS(
const [first, pages] = arguments;
const done = arguments[arguments.length - 1];
const view = document.querySelector('[data-testid="chat-transcript"]');
const older = () => performance.getEntriesByName('vel:older-painted', 'mark').length;
const drawn = () => view.querySelectorAll('[data-testid="chat-bubble"]').length;
const out = { pages: 0, most: 0, reached: false, stalled: false };
const step = () => {
  out.most = Math.max(out.most, drawn());
  if (view.querySelector(`[data-testid="chat-bubble"][data-id="${first}"]`)) {
    out.reached = true;
    return done(out);
  }
  if (out.pages >= pages) return done(out);
  const before = older();
  const began = performance.now();
  view.scrollTop = 0;
  const wait = () => {
    out.most = Math.max(out.most, drawn());
    if (older() > before) {
      out.pages++;
      requestAnimationFrame(step);
    } else if (view.querySelector(`[data-testid="chat-bubble"][data-id="${first}"]`)) {
      step();
    } else if (performance.now() - began > 15000) {
      out.stalled = true;
      done(out);
    } else {
      requestAnimationFrame(wait);
    }
  };
  requestAnimationFrame(wait);
};
step();
)JS";

std::vector<std::string> ids_of(const Json& list) {
  std::vector<std::string> out;
  for (const Json& id : list) out.push_back(id.get<std::string>());
  return out;
}

TEST(ChatWindow, AFiveThousandMessageConversationScrolledToItsFirstMessageAndBackByTheQuestionRail) {
  AppFixture app(AppOptions{.real_gateway = true, .signed_in = true, .script_timeout = 120s});
  std::filesystem::create_directories(app.data_dir());
  // The conversation is the newest and pinned: the chat view opens it at start-up.
  auto ids = vel::bench::write_store_database(
      app.data_dir(),
      {.conversations = 2, .messages = kMessages + 1, .big_conversation_messages = kMessages, .big_is_newest = true,
       .markdown = true});
  ASSERT_TRUE(ids) << ids.error().display();
  const std::string conversation = ids->front();

  app.start();
  app.session().wait_element(by_test_id("chat-view"), {.timeout = 60s});

  // The stored order, oldest first: the first page, and the newest message.
  const Json oldest = app.invoke("messages_for_page", {{"conversationId", conversation}, {"before", 51}, {"limit", 50}}).value();
  ASSERT_TRUE(oldest.is_array() && oldest.size() == 50) << oldest;
  const Json newest = app.invoke("messages_for_page", {{"conversationId", conversation}, {"before", kMessages + 1}, {"limit", 1}}).value();
  ASSERT_TRUE(newest.is_array() && newest.size() == 1) << newest;
  const std::string first = oldest[0]["id"];
  const std::string last = newest[0]["id"];
  // A question (odd seq: the user's) in the middle of the oldest page.
  ASSERT_EQ(oldest[20]["role"], "user");
  const std::string question = oldest[20]["id"];

  // At start-up the view is at the end: the newest message drawn, a page at most.
  const Json opened = vel::testing::wait_for(
      "the newest message drawn", [&] { return app.session().execute(kDrawn); },
      [&](const Json& v) { return !v["ids"].empty() && v["ids"].back() == last; }, {.timeout = 60s});
  EXPECT_LE(opened["ids"].size(), 50u);

  // Scrolled back page by page to the first message, in batches of 20 pages.
  std::size_t pages = 0;
  std::size_t most = 0;
  bool reached = false;
  for (int batch = 0; batch < 8 && !reached; ++batch) {
    const Json r = app.session().execute_async(kScrollBack, Json::array({first, 20}));
    ASSERT_FALSE(r.value("stalled", false)) << "no older page came after " << pages + r.value("pages", 0) << " pages";
    pages += r.value("pages", 0);
    most = std::max<std::size_t>(most, r.value("most", 0));
    reached = r.value("reached", false);
  }
  ASSERT_TRUE(reached) << "after " << pages << " older pages";
  EXPECT_EQ(pages, kMessages / 50 - 1);
  EXPECT_LE(most, kMostDrawn);

  // The first message is drawn at the top of the view, the drawn ones in the stored order.
  const Json top = vel::testing::wait_for(
      "the first message at the top", [&] { return app.session().execute(kDrawn, Json::array({first})); },
      [](const Json& v) { return v["top"].is_number() && v["scrollTop"].get<double>() < 1; });
  const auto drawn = ids_of(top["ids"]);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.front(), first);
  ASSERT_LE(drawn.size(), oldest.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i], oldest[i]["id"]) << "bubble " << i;
  EXPECT_GE(top["top"].get<double>(), 0);
  EXPECT_LT(top["top"].get<double>(), 40);

  // Back at the end, the oldest page is gone from the DOM but kept: the rail still has its
  // questions, and one of them brings its message 16 px below the view's top.
  app.session().execute(R"JS(const v = document.querySelector('[data-testid="chat-transcript"]'); v.scrollTop = v.scrollHeight;)JS");
  const Json bottom = vel::testing::wait_for(
      "the newest message drawn again", [&] { return app.session().execute(kDrawn, Json::array({first})); },
      [&](const Json& v) { return !v["ids"].empty() && v["ids"].back() == last && v["top"].is_null(); });
  EXPECT_LE(bottom["ids"].size(), kMostDrawn);
  EXPECT_EQ(app.session().find(by_test_id("question-rail")).attribute("data-count"), std::to_string(kMessages / 2));
  EXPECT_LE(app.session().find_all_test_id("question-marker").size(), kMostMarkers);

  // The rail scrolled to its end leaves the oldest questions' markers out; scrolled back to its
  // top, it draws them again.
  constexpr const char* kScrollRail = R"JS(document.querySelector('[data-testid="question-rail"]').scrollTop = arguments[0];)JS";
  const std::string marker = by_test_id("question-marker") + "[data-id=\"" + question + "\"]";
  app.session().execute(kScrollRail, Json::array({1e9}));
  vel::testing::wait_for(
      "the question's marker left out", [&] { return Json(app.session().find_all(marker).size()); },
      [](const Json& v) { return v == 0; });
  EXPECT_LE(app.session().find_all_test_id("question-marker").size(), kMostMarkers);
  app.session().execute(kScrollRail, Json::array({0}));
  vel::testing::wait_for(
      "the question's marker drawn", [&] { return Json(app.session().find_all(marker).size()); },
      [](const Json& v) { return v == 1; });
  app.session().find(marker).click();
  const Json jumped = vel::testing::wait_for(
      "the question brought into view", [&] { return app.session().execute(kDrawn, Json::array({question})); },
      [](const Json& v) { return v["top"].is_number() && std::abs(v["top"].get<double>() - 16) < 1.5; }, {.timeout = 10s});
  EXPECT_LE(jumped["ids"].size(), kMostDrawn);
  vel::testing::wait_for(
      "its marker the active one",
      [&] { return Json(app.session().find(marker).attribute("data-active")); },
      [](const Json& v) { return v == "true"; });
}

}  // namespace
