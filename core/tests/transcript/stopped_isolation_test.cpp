/*
 * Checks isolate_stopped_response, which takes a session back to before the answer of a stopped
 * run by appending a leaf line to its transcript, leaving the earlier lines as they are. A typical
 * test writes sessions.json and s.jsonl, calls isolate with a session key and a run key, and
 * compares the transcript's bytes. The leaf's parentId is the last entry; its targetId is the
 * run's question, or null when only a partial reply at the root was found. Where the gateway
 * writes late, a second thread plays it, and the attempt counts in options bound the waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "transcript_test_support.hpp"
#include "vel/transcript/stopped_isolation.hpp"

namespace vel::transcript {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::fixture;
using test::StateDir;

constexpr const char* kReason = "internal error: cannot isolate stopped response: ";
// The session line that has to come first; a transcript without it is refused as having no valid
// header.
const std::string kHeader = R"({"type":"session","version":3,"id":"s","timestamp":"2026-01-01T00:00:00.000Z","cwd":"/w"})";

// The timestamp is derived from the id, T-u1 for u1, so an expected leaf shows by its timestamp
// which entry it was copied from. The line has no line feed of its own; lines adds it.
std::string user_line(const std::string& id, const std::string& key, const std::string& time = "T-" ) {
  return R"({"type":"message","id":")" + id + R"(","timestamp":")" + time + id +
         R"(","message":{"role":"user","content":"q","idempotencyKey":")" + key + R"("}})";
}
std::string lines(std::initializer_list<std::string> ls) {
  std::string out;
  for (const auto& l : ls) out += l + "\n";
  return out;
}

struct Isolation : ::testing::Test {
  StateDir dir;
  // Four readings 1 ms apart keep the failing cases short. The question and settle attempts stay
  // at their defaults here, and tests that wait for late lines set them. The first uuid begins
  // with 00000abc, and a leaf takes those eight digits as its id.
  IsolationOptions options{.resolve_attempts = 4, .read_attempts = 4, .retry_interval = 1ms,
                           .new_uuid = test::counting_uuids(0xabc)};

  VoidResult isolate(std::string_view key, std::string_view run) {
    return isolate_stopped_response(dir.state, key, run, options);
  }
  // The temporary sessions path differs from run to run, so it is replaced by @S@ to let error
  // texts be compared whole.
  std::string shown(const VoidResult& r) const {
    return r ? std::string("ok") : test::replace_all(r.error().display(), dir.sessions.string(), "@S@");
  }
  // One session "agent:main:c" whose transcript is s.jsonl with these bytes.
  void session(const std::string& transcript) {
    dir.put("sessions.json", R"({"agent:main:c":{"sessionId":"s"}})");
    dir.put("s.jsonl", transcript);
  }
};

TEST_F(Isolation, AppendsALeafFromTheLastEntryBackToTheStoppedQuestion) {
  session(fixture("stopped_second_turn.jsonl"));
  // The leaf hangs under the last entry, 310f531a, and points back to the question of run-2,
  // d4c9becf. Its timestamp is the last entry's and not the current time, which is why the whole
  // line can be expected literally.
  ASSERT_EQ(shown(isolate("agent:main:c", "run-2")), "ok");
  const std::string leaf =
      R"({"id":"00000abc","parentId":"310f531a","targetId":"d4c9becf","timestamp":"2026-12-14T17:22:44.581Z","type":"leaf"})";
  EXPECT_EQ(dir.get("s.jsonl"), fixture("stopped_second_turn.jsonl") + leaf + "\n");
  // Stopping the same run again finds the leaf already in place.
  ASSERT_EQ(shown(isolate("agent:main:c", "run-2")), "ok");
  EXPECT_EQ(dir.get("s.jsonl"), fixture("stopped_second_turn.jsonl") + leaf + "\n");
}

TEST_F(Isolation, FindsTheSessionAndItsStoppedQuestionInEachForm) {
  struct Case {
    const char* name;
    std::string index;
    std::string file;  // the transcript's name in the sessions folder
    std::string transcript;
    std::string key;
    std::string appended;  // empty: nothing appended
  };
  const std::string leaf_u1 = R"({"id":"00000abc","parentId":"u1","targetId":"u1","timestamp":"T-u1","type":"leaf"})" "\n";
  // In the case with a relative sessionFile, the path is trimmed, taken from the sessions folder
  // and preferred to sessionId. Where one run has two questions, u0 and u1, the leaf targets the
  // later one.
  const Case cases[] = {
      {"question is the last line: parent and target are the same", R"({"agent:main:c":{"sessionId":"s"}})",
       "s.jsonl", lines({kHeader, user_line("u1", "run-9:user")}), "agent:main:c", leaf_u1},
      {"key without the :user suffix", R"({"agent:main:c":{"sessionId":"s"}})", "s.jsonl",
       lines({kHeader, user_line("u1", "run-9")}), "agent:main:c", leaf_u1},
      {"key kept beside the message",
       R"({"agent:main:c":{"sessionId":"s"}})", "s.jsonl",
       lines({kHeader, R"({"type":"message","id":"u1","timestamp":"T-u1","message":{"role":"user","content":"q","__openclaw":{"idempotencyKey":"run-9:user"}}})"}),
       "agent:main:c", leaf_u1},
      {"a key without prefix is the main agent's; a relative sessionFile",
       R"({"agent:main:abc":{"sessionId":"ignored","sessionFile":" t/s.jsonl "}})", "t/s.jsonl",
       lines({kHeader, user_line("u1", "run-9:user")}), "  abc ", leaf_u1},
      {"already rewound", R"({"agent:main:c":{"sessionId":"s"}})", "s.jsonl",
       lines({kHeader, user_line("u1", "run-9:user"), R"({"type":"leaf","id":"l1","parentId":"u1","targetId":"u1","timestamp":"x"})"}),
       "agent:main:c", ""},
      {"a file without a final line feed gets one before the leaf", R"({"agent:main:c":{"sessionId":"s"}})", "s.jsonl",
       kHeader + "\n" + user_line("u1", "run-9:user"), "agent:main:c", "\n" + leaf_u1},
      {"the latest question of the run counts", R"({"agent:main:c":{"sessionId":"s"}})", "s.jsonl",
       lines({kHeader, user_line("u0", "run-9:user"), user_line("u1", "run-9:user")}), "agent:main:c", leaf_u1},
      {"the gateway lower-cased the key it stores", R"({"agent:main:c":{"sessionId":"s"}})", "s.jsonl",
       lines({kHeader, user_line("u1", "run-9:user")}), "Agent:Main:C", leaf_u1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied for each case, since one of them keeps its transcript in a subfolder
    // and leftovers could be found by the next.
    fs::remove_all(dir.sessions);
    fs::create_directories((dir.sessions / c.file).parent_path());
    dir.put("sessions.json", c.index);
    dir.put(c.file, c.transcript);
    // options keeps its counter between calls. Restarting it gives the leaf of each case the id
    // 00000abc; left running, the next leaf would be 00000abd.
    options.new_uuid = test::counting_uuids(0xabc);
    EXPECT_EQ(shown(isolate(c.key, "run-9")), "ok");
    EXPECT_EQ(dir.get(c.file), c.transcript + c.appended);
  }
}

// The gateway masks a run key that looks like another service's secret in what it writes: the
// question and the first turn's partial reply are still found under the key we sent.
TEST_F(Isolation, FindsTheRunUnderAKeyTheGatewayMasked) {
  // Only the first 21 characters of this key, 54fceae3-484f-48b8-95, survive the masking, followed
  // by ***; the :user or :assistant suffix stays whole. The key of u0 begins differently and must
  // not match.
  const std::string run = "54fceae3-484f-48b8-95fc-0123456789ab";
  session(lines({kHeader, user_line("u0", "0e7d1f2a-1b2c-4d3e-8f40-000000000001:user"),
                 user_line("u1", "54fceae3-484f-48b8-95***:user")}));
  ASSERT_EQ(shown(isolate("agent:main:c", run)), "ok");
  EXPECT_TRUE(dir.get("s.jsonl").ends_with(
      R"({"id":"00000abc","parentId":"u1","targetId":"u1","timestamp":"T-u1","type":"leaf"})" "\n"));

  options.new_uuid = test::counting_uuids(0xabc);
  const std::string first_turn = lines(
      {kHeader,
       R"({"type":"message","id":"a1","parentId":null,"timestamp":"T-a1","message":{"role":"assistant","content":"par","stopReason":"aborted","idempotencyKey":"54fceae3-484f-48b8-95***:assistant"}})"});
  session(first_turn);
  ASSERT_EQ(shown(isolate("agent:main:c", run)), "ok");
  EXPECT_EQ(dir.get("s.jsonl"),
            first_turn + R"({"id":"00000abc","parentId":"a1","targetId":null,"timestamp":"T-a1","type":"leaf"})" "\n");
}

TEST_F(Isolation, AStoppedFirstTurnIsCutBeforeItsPartialReply) {
  // The gateway writes no user line on a session's first turn, only the stopped partial reply
  // at the root; the leaf takes the session back to the root, before that reply.
  session(fixture("stopped_first_turn.jsonl"));
  ASSERT_EQ(shown(isolate("agent:main:c", "run-1")), "ok");
  const std::string leaf =
      R"({"id":"00000abc","parentId":"33a03f8b-9299-4fc8-b91e-e1160da03a3c","targetId":null,"timestamp":"2026-12-14T17:22:41.952Z","type":"leaf"})";
  EXPECT_EQ(dir.get("s.jsonl"), fixture("stopped_first_turn.jsonl") + leaf + "\n");
  // A repeated stop must recognise a leaf with a null target as the cut already made, or the file
  // would grow by a line each time.
  ASSERT_EQ(shown(isolate("agent:main:c", "run-1")), "ok");
  EXPECT_EQ(dir.get("s.jsonl"), fixture("stopped_first_turn.jsonl") + leaf + "\n");
}

TEST_F(Isolation, AStoppedFirstTurnWithNothingWrittenSucceedsWithoutWriting) {
  vel::testing::LogCapture logs;
  const std::string transcript =
      lines({kHeader, R"({"type":"model_change","id":"m1","parentId":null,"timestamp":"t","modelId":"x"})"});
  session(transcript);
  EXPECT_EQ(shown(isolate("agent:main:c", "run-1")), "ok");
  EXPECT_EQ(dir.get("s.jsonl"), transcript);
  // No transcript at all yet: nothing to cut either.
  fs::remove(dir.sessions / "s.jsonl");
  EXPECT_EQ(shown(isolate("agent:main:c", "run-1")), "ok");
  EXPECT_FALSE(dir.has("s.jsonl"));
  // Success with nothing cut returns the same as a real cut, so each of the two calls must leave
  // an info line.
  EXPECT_EQ(logs.find("vel_core::stopped_context", spdlog::level::info, "stopped").size(), 2u);
}

// Stopped before the gateway held any of the reply: the run's lines come only after the wait
// for them (the agent's own record of the reply at the root, or the run's question), and are cut
// off when they come.
TEST_F(Isolation, AStoppedFirstTurnsLateLinesAreCutOff) {
  // 300 looks 1 ms apart outlast the 30 ms that the gateway thread sleeps, while the four ordinary
  // readings are over long before.
  options.settle_attempts = 300;
  const std::string record =
      R"({"type":"message","id":"a1","parentId":null,"timestamp":"T-a1","message":{"role":"assistant","content":[{"type":"text","text":"a repl"}],"stopReason":"aborted"}})";
  const std::string question = user_line("u1", "run-1:user");
  struct Case {
    const char* name;
    std::string later;
    std::string leaf;
  };
  const Case cases[] = {
      {"the agent's record", record, R"({"id":"00000abc","parentId":"a1","targetId":null,"timestamp":"T-a1","type":"leaf"})"},
      {"the question", question, R"({"id":"00000abc","parentId":"u1","targetId":"u1","timestamp":"T-u1","type":"leaf"})"},
      {"another turn's question", user_line("u2", "run-2:user"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session(lines({kHeader}));
    options.new_uuid = test::counting_uuids(0xabc);
    std::thread gateway([&] {
      std::this_thread::sleep_for(30ms);  // the four readings of the run's lines are over
      std::ofstream(dir.sessions / "s.jsonl", std::ios::app) << c.later << "\n";
    });
    EXPECT_EQ(shown(isolate("agent:main:c", "run-1")), "ok");
    // The thread refers to c and dir, so it has to be joined before this round ends, and before
    // the file is compared.
    gateway.join();
    // A question of another run stays without a leaf: cutting there would take away a turn that
    // nobody stopped.
    EXPECT_EQ(dir.get("s.jsonl"), c.leaf.empty() ? lines({kHeader, c.later}) : lines({kHeader, c.later, c.leaf}));
  }
}

TEST_F(Isolation, RefusesWithTheReasonAndWritesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> index;  // none: no sessions.json
    std::string transcript;            // s.jsonl
    std::string key;
    std::string run;
    std::string error;  // after "cannot isolate stopped response: "
  };
  const std::string entry = R"({"agent:main:c":{"sessionId":"s"}})";
  const std::string asked = lines({kHeader, user_line("u1", "run-9:user")});
  // The limits are 256 bytes for a run key and 1024 for a session key, so 257 and 1025 are each
  // one too long. In the last case the partial reply hangs under u1 and an earlier turn exists: a
  // cut back to the root, as on a first turn, would drop that turn too, so the missing question is
  // an error.
  const Case cases[] = {
      {"empty run key", entry, asked, "agent:main:c", "", "invalid run idempotency key"},
      {"run key over 256 bytes", entry, asked, "agent:main:c", std::string(257, 'r'), "invalid run idempotency key"},
      {"blank session key", entry, asked, " \t", "run-9", "invalid session key"},
      {"session key over 1024 bytes", entry, asked, std::string(1025, 'k'), "run-9", "invalid session key"},
      {"agent key without a second colon", entry, asked, "agent:main", "run-9", "malformed agent session key"},
      {"agent that is no path component", entry, asked, "agent:..:c", "run-9", "unsafe agent session key"},
      {"nothing after the agent", entry, asked, "agent:main:  ", "run-9", "malformed agent session key"},
      {"no index", std::nullopt, asked, "agent:main:c", "run-9",
       "read @S@/sessions.json: No such file or directory (os error 2)"},
      {"index is no object", "[1]", asked, "agent:main:c", "run-9", "sessions.json is not an object"},
      {"no entry for the session", entry, asked, "agent:main:d", "run-9", "gateway session was not found"},
      {"an agent but no session after it", R"({"agent:main:":{"sessionId":"s"}})", asked, "agent:main:", "run-9",
       "malformed agent session key"},
      {"no session id", R"({"agent:main:c":{"sessionFile":"  ","sessionId":5}})", asked, "agent:main:c", "run-9",
       "gateway session has no session id"},
      {"unsafe session id", R"({"agent:main:c":{"sessionId":"../s"}})", asked, "agent:main:c", "run-9",
       "unsafe gateway session id"},
      {"no header", entry, lines({user_line("u1", "run-9:user")}), "agent:main:c", "run-9",
       "session transcript has no valid header"},
      {"empty transcript", entry, "\n\n", "agent:main:c", "run-9", "session transcript has no valid header"},
      {"a newer question", entry, lines({kHeader, user_line("u1", "run-9:user"), user_line("u2", "run-10:user")}),
       "agent:main:c", "run-9", "session advanced before the stopped response could be isolated"},
      {"question without id", entry,
       lines({kHeader, R"({"type":"message","message":{"role":"user","content":"q","idempotencyKey":"run-9:user"}})"}),
       "agent:main:c", "run-9", "stopped user message has no entry id"},
      {"last entry without id", entry, lines({kHeader, user_line("u1", "run-9:user"), R"({"type":"custom","timestamp":"t"})"}),
       "agent:main:c", "run-9", "last session entry has no id"},
      {"last entry without timestamp", entry, lines({kHeader, user_line("u1", "run-9:user"), R"({"type":"custom","id":"c1"})"}),
       "agent:main:c", "run-9", "last session entry has no timestamp"},
      {"other questions, not this run's", entry, lines({kHeader, user_line("u1", "run-8:user")}), "agent:main:c",
       "run-9", "stopped user message was not found"},
      {"this run's partial reply without its question after earlier turns", entry,
       lines({kHeader, user_line("u1", "run-8:user"),
              R"({"type":"message","id":"a1","parentId":"u1","timestamp":"t","message":{"role":"assistant","content":[],"idempotencyKey":"run-9:assistant"}})"}),
       "agent:main:c", "run-9", "stopped user message was not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.sessions);
    fs::create_directories(dir.sessions);
    if (c.index) dir.put("sessions.json", *c.index);
    dir.put("s.jsonl", c.transcript);
    EXPECT_EQ(shown(isolate(c.key, c.run)), kReason + c.error);
    EXPECT_EQ(dir.get("s.jsonl"), c.transcript);
  }
}

TEST_F(Isolation, AnIndexThatIsNotJsonIsAJsonError) {
  dir.put("sessions.json", "{\"agent:main:c\":");
  const auto shown_error = shown(isolate("agent:main:c", "run-9"));
  // A parse failure of the index comes through as a plain json error, without the words of kReason
  // that the refusals in the table above start with. Only fragments are checked, since the rest is
  // the parser's own wording.
  EXPECT_TRUE(shown_error.starts_with("internal error: json: ")) << shown_error;
  EXPECT_NE(shown_error.find("unexpected end of input"), std::string::npos) << shown_error;
}

TEST_F(Isolation, ALineThatIsNotJsonIsNamedByItsNumberCountingBlankLines) {
  const std::string transcript = kHeader + "\n\n{not json}\n" + user_line("u1", "run-9:user") + "\n";
  session(transcript);
  const auto shown_error = shown(isolate("agent:main:c", "run-9"));
  EXPECT_TRUE(shown_error.starts_with(std::string(kReason) + "parse @S@/s.jsonl line 3: ")) << shown_error;
  EXPECT_EQ(dir.get("s.jsonl"), transcript);
}

TEST_F(Isolation, OnlyATranscriptInsideTheStateFolderIsWritten) {
  struct Case {
    const char* name;
    std::string session_file;
  };
  // The path of state-b begins with the same characters as the state folder's, so a check that
  // compared plain strings would let it through.
  fs::create_directories(dir.tmp / "state-b");
  // These files hold a valid transcript with the question of run-9, so where the file is, or what
  // it is called, is the only reason left to refuse it.
  vel::testing::write_file(dir.tmp / "outside.jsonl", lines({kHeader, user_line("u1", "run-9:user")}));
  vel::testing::write_file(dir.tmp / "state-b" / "s.jsonl", lines({kHeader, user_line("u1", "run-9:user")}));
  dir.put("notes.txt", lines({kHeader, user_line("u1", "run-9:user")}));
  // The link's own path is inside the sessions folder; only following it shows that the target is
  // outside, so the check has to resolve links.
  fs::create_symlink(dir.tmp / "outside.jsonl", dir.sessions / "link.jsonl");
  const Case cases[] = {
      {"absolute path elsewhere", (dir.tmp / "outside.jsonl").string()},
      {"a folder that only shares the name's start", (dir.tmp / "state-b" / "s.jsonl").string()},
      {"climbing out", "../../../../outside.jsonl"},
      {"a link inside that points outside", "link.jsonl"},
      {"not a transcript", "notes.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.put("sessions.json", nlohmann::json{{"agent:main:c", {{"sessionFile", c.session_file}}}}.dump());
    EXPECT_EQ(shown(isolate("agent:main:c", "run-9")),
              std::string(kReason) + "session transcript is outside the managed state directory");
  }
  EXPECT_EQ(vel::testing::read_file(dir.tmp / "outside.jsonl"), lines({kHeader, user_line("u1", "run-9:user")}));
}

TEST_F(Isolation, ATranscriptThatCannotBeReadIsAReadError) {
  dir.put("sessions.json", R"({"agent:main:c":{"sessionFile":"d.jsonl"}})");
  // A folder under the transcript's name is there but cannot be read. It must not pass for a
  // transcript that does not exist yet, which would end in success.
  fs::create_directories(dir.sessions / "d.jsonl");
  EXPECT_EQ(shown(isolate("agent:main:c", "run-9")),
            std::string(kReason) + "read @S@/d.jsonl: Is a directory (os error 21)");
}

// The gateway writes while we wait: the transcript appears late, the question is appended late,
// and a line can be caught half-written.
TEST_F(Isolation, WaitsForTheGatewaysWrites) {
  // 200 tries 1 ms apart outlast the 30 ms before the thread writes; with the fixture's four tries
  // the code would give up first.
  options = {.resolve_attempts = 200, .read_attempts = 200, .retry_interval = 1ms,
             .new_uuid = test::counting_uuids(0xabc)};
  const std::string leaf_u1 = R"({"id":"00000abc","parentId":"u1","targetId":"u1","timestamp":"T-u1","type":"leaf"})" "\n";
  struct Case {
    const char* name;
    std::optional<std::string> at_start;  // none: the transcript does not exist yet
    std::string later;                    // appended (or created) after a while
  };
  const std::string question = user_line("u1", "run-9:user");
  const Case cases[] = {
      {"transcript created late", std::nullopt, lines({kHeader, question})},
      {"question appended late", lines({kHeader}), question + "\n"},
      {"question caught half-written", lines({kHeader}) + question.substr(0, 20), question.substr(20) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.put("sessions.json", R"({"agent:main:c":{"sessionId":"s"}})");
    fs::remove(dir.sessions / "s.jsonl");
    if (c.at_start) dir.put("s.jsonl", *c.at_start);
    options.new_uuid = test::counting_uuids(0xabc);
    std::thread gateway([&] {
      std::this_thread::sleep_for(30ms);
      std::ofstream(dir.sessions / "s.jsonl", std::ios::app) << c.later;
    });
    EXPECT_EQ(shown(isolate("agent:main:c", "run-9")), "ok");
    gateway.join();
    EXPECT_EQ(dir.get("s.jsonl"), lines({kHeader, question}) + leaf_u1);
  }
}

// A busy gateway writes a later turn's question seconds after the stop: with earlier questions in
// the transcript the run's own is waited for longer than a first turn's lines.
TEST_F(Isolation, ALaterTurnsQuestionIsWaitedForLonger) {
  // This count applies once an earlier question, here u0 of run-8, shows that the stopped turn is
  // not the first; read_attempts stays at four. Without the longer wait the call would end with
  // the stopped user message not found.
  options.question_attempts = 2'000;
  const std::string earlier = user_line("u0", "run-8:user");
  const std::string question = user_line("u1", "run-9:user");
  session(lines({kHeader, earlier}));
  std::thread gateway([&] {
    std::this_thread::sleep_for(30ms);  // the four readings of a first turn's wait are over
    std::ofstream(dir.sessions / "s.jsonl", std::ios::app) << question << "\n";
  });
  EXPECT_EQ(shown(isolate("agent:main:c", "run-9")), "ok");
  gateway.join();
  EXPECT_EQ(dir.get("s.jsonl"),
            lines({kHeader, earlier, question,
                   R"({"id":"00000abc","parentId":"u1","targetId":"u1","timestamp":"T-u1","type":"leaf"})"}));
}

// The gateway reports the abort before the agent writes its own record of the cut-off reply:
// a record that lands after the leaf is cut off again; a new question ends the watch.
TEST_F(Isolation, CutsAgainAfterTheStoppedAgentsLateRecord) {
  // The watch after the first leaf may take up to 2000 looks 1 ms apart, which gives the thread
  // time to see the leaf and write after it.
  options.settle_attempts = 2'000;
  const std::string question = user_line("u1", "run-9:user");
  const std::string leaf_u1 = R"({"id":"00000abc","parentId":"u1","targetId":"u1","timestamp":"T-u1","type":"leaf"})";
  const std::string record =
      R"({"type":"message","id":"a1","parentId":"u1","timestamp":"T-a1","message":{"role":"assistant","content":[],"stopReason":"aborted"}})";
  struct Case {
    const char* name;
    std::string later;     // what the gateway writes while we watch
    std::string expected;  // the transcript after the cut and the watch
  };
  // In the first case the record a1 lands behind the leaf and becomes the last entry, which would
  // bring the cut-off reply back into the session. A second leaf, 00000abd from the next uuid,
  // therefore has a1 as its parent and u1 as its target again. In the second case u2 starts a new
  // turn, so nothing more may be cut.
  const Case cases[] = {
      {"record after the leaf", record + "\n",
       lines({kHeader, question, leaf_u1, record,
              R"({"id":"00000abd","parentId":"a1","targetId":"u1","timestamp":"T-a1","type":"leaf"})"})},
      {"next question", user_line("u2", "run-10:user") + "\n",
       lines({kHeader, question, leaf_u1, user_line("u2", "run-10:user")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session(lines({kHeader, question}));
    options.new_uuid = test::counting_uuids(0xabc);
    std::thread gateway([&] {
      // Once the first leaf is there.
      while (dir.get("s.jsonl").find("leaf") == std::string::npos) std::this_thread::sleep_for(1ms);
      std::ofstream(dir.sessions / "s.jsonl", std::ios::app) << c.later;
    });
    EXPECT_EQ(shown(isolate("agent:main:c", "run-9")), "ok");
    gateway.join();
    EXPECT_EQ(dir.get("s.jsonl"), c.expected);
  }
}

TEST_F(Isolation, AHalfWrittenLineThatStaysSoFailsAfterTheLastRead) {
  const std::string transcript = lines({kHeader, user_line("u1", "run-9:user")}) + R"({"type":"mess)";
  session(transcript);
  const auto shown_error = shown(isolate("agent:main:c", "run-9"));
  EXPECT_TRUE(shown_error.starts_with(std::string(kReason) + "parse @S@/s.jsonl line 3: ")) << shown_error;
  EXPECT_EQ(dir.get("s.jsonl"), transcript);
}

}  // namespace
}  // namespace vel::transcript
