/*
 * Runs EventLog and LineWriter against a string stream and compares the lines and payloads
 * exactly. Takes with a zero timeout see only events already kept, so most tests need no second
 * thread; one test emits from another thread to exercise the blocking wait.
 */
#include "event_log.hpp"

#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace vel::invoke {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// ordered_json keeps n before state, and the expected texts rely on that order.
ordered_json chat(int n, const char* state) { return {{"n", n}, {"state", state}}; }

TEST(EventLog, EachEventIsPrintedOnceAsItArrives) {
  std::ostringstream os;
  LineWriter out(os);
  EventLog log(out);
  ASSERT_TRUE(log.emit("chat:event", chat(1, "delta")));
  ASSERT_TRUE(log.emit("chat:thinking", {{"run_id", "r"}, {"text", "t\u00e9"}}));
  EXPECT_EQ(lines_of(os.str()), (std::vector<std::string>{
                                    R"({"event":"chat:event","payload":{"n":1,"state":"delta"}})",
                                    R"({"event":"chat:thinking","payload":{"run_id":"r","text":"té"}})",
                                }));
}

TEST(EventLog, FiveWaitsTakeFiveDifferentEventsThatCameBefore) {
  std::ostringstream os;
  LineWriter out(os);
  EventLog log(out);
  // Kept in the order 1, 11, 2, 12, up to 5, 15: each final sits behind a delta that the takes
  // below must step over.
  for (int i = 1; i <= 5; ++i) {
    (void)log.emit("chat:event", chat(i, "delta"));
    (void)log.emit("chat:event", chat(10 + i, "final"));
  }
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log.take("chat:event", "\"state\":\"final\"", 0ms), compact(chat(10 + i, "final")));
  }
  // All five finals are marked taken by now, so a sixth wait finds none.
  EXPECT_EQ(log.take("chat:event", "final", 0ms), std::nullopt);
  // The deltas were left for waits that ask for them.
  EXPECT_EQ(log.take("chat:event", "", 0ms), compact(chat(1, "delta")));
}

TEST(EventLog, TakesOnlyTheExactNameAndMatchingText) {
  std::ostringstream os;
  LineWriter out(os);
  EventLog log(out);
  (void)log.emit("chat:events", chat(1, "final"));
  (void)log.emit("Chat:event", chat(2, "final"));
  (void)log.emit("chat:event", chat(3, "delta"));
  // The two finals differ in name and the third event differs in text. A take that fails marks
  // nothing, so the next one can still have event 3.
  EXPECT_EQ(log.take("chat:event", "final", 0ms), std::nullopt);
  EXPECT_EQ(log.take("chat:event", "\"n\":3", 0ms), compact(chat(3, "delta")));
  EXPECT_EQ(log.take("chat:event", "", 0ms), std::nullopt) << "already taken";
  EXPECT_EQ(log.take("chat:events", "", 0ms), compact(chat(1, "final")));
}

TEST(EventLog, AWaitSeesAnEventThatComesWhileItWaits) {
  std::ostringstream os;
  LineWriter out(os);
  EventLog log(out);
  // The delta wakes the wait, which finds it wanting and goes on waiting towards the same
  // deadline; the final then ends it.
  std::thread emitter([&] {
    std::this_thread::sleep_for(20ms);
    (void)log.emit("chat:event", chat(1, "delta"));  // not what the wait wants
    std::this_thread::sleep_for(20ms);
    (void)log.emit("chat:event", chat(2, "final"));
  });
  // Ten seconds is only the upper limit, as the take returns once the final is seen. It is an
  // EXPECT so that a failure still reaches the join; destroying a joinable thread would end the
  // process.
  EXPECT_EQ(log.take("chat:event", "final", 10s), compact(chat(2, "final")));
  emitter.join();
  EXPECT_EQ(log.take("chat:event", "final", 20ms), std::nullopt) << "the time runs out";
}

TEST(LineWriter, WritesTheContractsShapes) {
  std::ostringstream os;
  LineWriter out(os);
  out.command_ok("gateway_status", {{"kind", "connected"}, {"b", 1}});
  out.command_ok("core_version", "0.6.48");
  out.command_ok("logout", nullptr);
  out.command_failed("x", "Command x not found");
  out.wait("chat:event", true);
  out.wait("chat:event", false);
  // A value that is not UTF-8 fails the call with the JSON writer's message.
  out.command_ok("bad", std::string("\xff"));
  auto lines = lines_of(os.str());
  // Stops the test here on a wrong count, since the checks below index up to lines[6].
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], R"({"command":"gateway_status","ok":true,"value":{"kind":"connected","b":1}})");
  EXPECT_EQ(lines[1], R"({"command":"core_version","ok":true,"value":"0.6.48"})");
  EXPECT_EQ(lines[2], R"({"command":"logout","ok":true,"value":null})");
  EXPECT_EQ(lines[3], R"({"command":"x","ok":false,"error":"Command x not found"})");
  EXPECT_EQ(lines[4], R"({"wait":"chat:event","ok":true})");
  EXPECT_EQ(lines[5], R"({"wait":"chat:event","ok":false})");
  EXPECT_TRUE(lines[6].starts_with(R"({"command":"bad","ok":false,"error":"invalid UTF-8 byte)")) << lines[6];
}

}  // namespace
}  // namespace vel::invoke
