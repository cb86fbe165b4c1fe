// A chat run's event feed, and the pure readers and forms of the chat module: merged deltas,
// efforts, abort confirmations, the gateway's values of unexpected types, chat.send's replies.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "chat_messages.hpp"
#include "vel/async/channel.hpp"
#include "vel/chat/chat_send.hpp"
#include "vel/chat/reply_text.hpp"
#include "vel/testing/fake_gateway.hpp"
#include "vel/testing/support.hpp"

namespace vel::chat {
namespace {

namespace asio = boost::asio;
using vel::testing::Json;
using test::text_message;

// next_run_event on a connection of our own making, whose feed keeps four events per run: a
// flood of other runs' events never crowds the run out, its own deltas merge at the bound (the
// text whole and in order), and what comes after its end is not kept.
TEST(ChatRunEvents, OtherRunsNeverCrowdOutARunAndItsDeltasMergeAtTheBound) {
  std::vector<std::pair<std::string, protocol::ChatEventState>> got;
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto [out_tx, out_rx] = async::make_channel<protocol::Frame>(ex, 4);
    protocol::ChatFeed feed(4);
    async::BroadcastSender<ThinkingEvent> thinking(4);
    auto conn = std::make_shared<GatewayConnection>(ex, std::move(out_tx), feed, thinking,
                                                    std::make_shared<protocol::PendingReplies>(),
                                                    protocol::ConnectionOptions{});
    RunEvents ev{conn->subscribe_chat(), "", conn, false};
    for (int i = 0; i < 10; ++i) feed.send(ChatEvent{.run_id = "other", .delta_text = "o"});
    ev.run_id = "mine";
    ev.rx.only_run("mine");  // as the reply to chat.send names the run
    for (int i = 0; i < 8; ++i) {
      feed.send(ChatEvent{.run_id = "other", .delta_text = "o"});
      feed.send(ChatEvent{.run_id = "mine", .delta_text = "m" + std::to_string(i)});
    }
    feed.send(ChatEvent{.run_id = "mine", .state = protocol::ChatEventState::Final});
    feed.send(ChatEvent{.run_id = "mine", .state = protocol::ChatEventState::Aborted});
    EXPECT_EQ(ev.rx.queued(), 5u);
    while (auto next = co_await next_run_event(ev)) got.emplace_back(next->delta_text, next->state);
  });
  using protocol::ChatEventState;
  using G = std::pair<std::string, ChatEventState>;
  EXPECT_EQ(got, (std::vector<G>{{"m0", ChatEventState::Delta},
                                 {"m1", ChatEventState::Delta},
                                 {"m2", ChatEventState::Delta},
                                 {"m3m4m5m6m7", ChatEventState::Delta},
                                 {"", ChatEventState::Final}}));
}

// Two deltas merged into one leave the run's text, and the page's, where the two one after the
// other would have: for every form a delta takes (an increment, a replace, a whole message, an
// empty one) and each order of them.
TEST(ChatPure, MergedDeltasFoldToTheSameText) {
  auto inc = [](std::string d, std::string whole = {}) {
    return ChatEvent{.delta_text = std::move(d), .message = whole.empty() ? Json(nullptr) : text_message(whole)};
  };
  auto replace = [](std::string d) { return ChatEvent{.delta_text = std::move(d), .replace = true}; };
  auto whole = [](std::string w) { return ChatEvent{.message = text_message(w)}; };
  struct Case {
    const char* name;
    ChatEvent a, b;
    bool mergeable = true;
  };
  const std::vector<Case> cases = {
      {"increments", inc(" a"), inc(" b")},
      {"replace then increment", replace("New"), inc(" text")},
      {"increment then replace", inc(" a"), replace("New")},
      {"whole then a longer whole", whole("He said"), whole("He said hi")},
      {"increment then a restart", inc(" x", "He x"), whole("Restart")},
      {"whole then an increment with its whole", whole("He said"), inc(" hi", "He said hi")},
      {"empty then increment", ChatEvent{}, inc(" z")},
      {"increment then empty", inc(" z"), ChatEvent{}},
      {"whole then an increment without a whole", whole("He said"), inc(" hi"), false},
  };
  struct Texts {
    std::string run, page;
    bool operator==(const Texts&) const = default;
  };
  auto apply = [](Texts t, const ChatEvent& e) {
    ReplyFold f = fold_reply_text(std::move(t.run), e.delta_text, e.replace,
                                  e.delta_text.empty() ? message_text(e.message) : std::string());
    t.page = f.replace ? f.delta_text : t.page + f.delta_text;
    t.run = std::move(f.text);
    return t;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Texts start{"He", "He"};
    const Texts apart = apply(apply(start, c.a), c.b);
    ChatEvent merged = c.a;
    ASSERT_EQ(protocol::merge_chat_deltas(merged, c.b), c.mergeable);
    if (!c.mergeable) {
      EXPECT_EQ(merged, c.a);
      continue;
    }
    const Texts together = apply(start, merged);
    EXPECT_EQ(together.run, apart.run);
    EXPECT_EQ(together.page, apart.page);
  }
}

// The keys a send goes under come from the random source, drawn again while the gateway would
// mask one in its transcript (a fourth group ending in "fc"): the key sent never has that shape.
TEST(ChatPure, ARunKeyIsNeverOneTheGatewayMasks) {
  const std::vector<std::string> draws{"54fceae3-484f-48b8-95fc-0123456789ab", "64fceae3-484f-48b8-a3fc-0123456789ab",
                                       "74fceae3-484f-48b8-95fd-0123456789ab", "unused"};
  std::size_t drawn = 0;
  const std::string key = new_run_key([&] { return draws.at(drawn++); });
  EXPECT_EQ(key, draws[2]);
  EXPECT_EQ(drawn, 3u);
  // A source that keeps its first draw.
  drawn = 0;
  EXPECT_EQ(new_run_key([&] { return draws.at(2 + drawn++); }), draws[2]);
  EXPECT_EQ(drawn, 1u);
}

TEST(ChatPure, EffortForms) {
  struct Case {
    std::optional<std::string> effort;
    std::optional<std::string> thinking;
    Json level;
  };
  for (const Case& c : {Case{std::nullopt, std::nullopt, nullptr}, Case{"", std::nullopt, nullptr},
                        Case{" default ", std::nullopt, nullptr}, Case{"off", "off", "off"},
                        Case{" high ", "high", "high"}}) {
    SCOPED_TRACE(c.effort.value_or("<none>"));
    EXPECT_EQ(thinking_for_effort(c.effort), c.thinking);
    if (c.effort) {
      EXPECT_EQ(thinking_level_for_effort(*c.effort), c.level);
    }
  }
}

TEST(ChatPure, AbortConfirmation) {
  struct Case {
    Json reply;
    bool confirmed;
  };
  for (const Case& c : {Case{{{"aborted", true}, {"runIds", {"r1"}}}, true},
                        Case{{{"aborted", true}, {"runIds", {1, "r1"}}}, true},
                        Case{{{"aborted", false}, {"runIds", {"r1"}}}, false},
                        Case{{{"aborted", "true"}, {"runIds", {"r1"}}}, false},
                        Case{{{"aborted", true}, {"runIds", {"R1"}}}, false},
                        Case{{{"aborted", true}}, false}, Case{Json::array(), false}}) {
    SCOPED_TRACE(c.reply.dump());
    EXPECT_EQ(abort_confirms_run(c.reply, "r1"), c.confirmed);
  }
}

// Whatever form the gateway's values take, the readers answer (never throw): a member of an
// unexpected type counts as absent.
TEST(ChatPure, ReadersSkipMembersOfOtherTypes) {
  struct Case {
    Json value;
    std::string text;       // message_text
    std::string reasoning;  // reasoning_from_history
  };
  const Json thinking = Json{{"type", "thinking"}, {"thinking", "t"}};
  for (const Case& c : {
           Case{Json::array({1, 2}), "", ""},
           Case{"text", "", ""},
           Case{Json{{"content", "plain"}}, "", ""},
           Case{Json{{"content", Json::array({Json{{"type", 1}}, Json{{"type", "text"}, {"text", nullptr}},
                                              Json{{"type", "text"}, {"text", "a"}}, "text"})}},
                "a", ""},
           Case{Json{{"messages", Json::array({Json{{"role", "assistant"}, {"content", Json::array({thinking})}},
                                               Json{{"role", 7}, {"content", Json::array({thinking})}}})}},
                "", "t"},
           Case{Json{{"messages", Json::array({Json{{"role", "assistant"},
                                                    {"content", Json::array({Json{{"type", "thinking"}, {"thinking", 1}},
                                                                             Json{{"type", true}}, thinking})}}})}},
                "", "t"},
           Case{Json{{"messages", Json{{"role", "assistant"}}}}, "", ""},
       }) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(message_text(c.value), c.text);
    EXPECT_EQ(reasoning_from_history(c.value), c.reasoning);
  }
}

TEST(ChatPure, SendReplyForms) {
  auto ok = parse_send_result(Json{{"runId", "r"}, {"status", "started"}, {"extra", 1}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->run_id, "r");
  auto stop = parse_send_result(Json{{"ok", true}, {"aborted", false}, {"runIds", Json::array()}});
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->stop);
  auto bad = parse_send_result(Json{{"status", "started"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "internal error: chat.send bad payload: missing field `runId`");
}

}  // namespace
}  // namespace vel::chat
