/*
 * These tests pin down the file-level building blocks of transcripts: checking names and keys,
 * formatting times and line ids, rendering a whole transcript, updating the session index,
 * replacing files and locking a folder. The pure functions are run against tables or exact
 * strings. The tests that touch the disk each build their own StateDir and read the result back
 * from it. Rendering and index updates are compared with golden fixtures, which works because the
 * time, and for rendering the id source, are passed in.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "transcript_test_support.hpp"

namespace vel::transcript {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::fixture;
using test::StateDir;

TEST(SafePathSegment, OneComponentOfPlainCharacters) {
  struct Case {
    std::string text;
    bool safe;
  };
  // The limit is 128 bytes, so 128 and 129 sit on either side of it. The last case passes its
  // length explicitly: built from the bare literal, the string would end at the NUL and become the
  // safe name "a".
  const Case cases[] = {
      {"main", true},
      {"ops.bot_2-x", true},
      {"...", true},  // an ordinary name, not a parent reference
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"a b", false},
      {"ma\xC3\xAFn", false},  // "maïn"
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_safe_path_segment(c.text), c.safe);
  }
}

TEST(UtcTimestamp, MillisecondsAsIsoTextInUtc) {
  struct Case {
    std::int64_t ms;
    std::string text;
  };
  // The -1 case needs rounding down: it is second -1 plus 999 ms, where plain division would give
  // second 0 and -1 ms. The 2000 case is a leap day in a century year, and the last one is the
  // final millisecond with a four-digit year.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1797268961952, "2026-12-14T17:22:41.952Z"},  // as the gateway wrote it for this time
      {951782400007, "2000-02-29T00:00:00.007Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(utc_timestamp(c.ms), c.text);
  }
}

TEST(LineId, FirstEightHexDigitsOfTheUuidInLowerCase) {
  EXPECT_EQ(line_id_from_uuid("3F2B9C1D-0A4E-4B7C-8D9E-0123456789AB"), "3f2b9c1d");
  EXPECT_EQ(line_id_from_uuid("0a1b-2c3d-4e5f"), "0a1b2c3d");  // hyphens are skipped, not counted
}

// The gateway stores "54fceae3-484f-48b8-95fc-0123456789ab:user" as "54fceae3-484f-48b8-95***:user".
TEST(SameIdempotencyKey, TheSameKeyOrOneTheGatewayMasked) {
  const std::string run = "54fceae3-484f-48b8-95fc-0123456789ab:user";
  struct Case {
    const char* stored;
    bool same;
  };
  // In a masked key, the text before "***" must begin the run's key and any text after it must end
  // that key. "54fceae3-484f-48b8-95" keeps 21 characters and is enough, while the 6 of "54fcea"
  // are not. A missing ":user" is accepted only when the key is masked.
  const Case cases[] = {
      {"54fceae3-484f-48b8-95fc-0123456789ab:user", true},
      {"54fceae3-484f-48b8-95***:user", true},
      {"54fceae3-484f-48b8-95***", true},
      {"54fceae3-484f-48b8-95fc-0123456789ab", false},        // not the user's line of the run
      {"64fceae3-484f-48b8-95***:user", false},               // another run
      {"54fceae3-484f-48b8-95***:assistant", false},          // the reply's, not the question's
      {"54fcea***:user", false},                              // too little kept to tell runs apart
      {"54fceae3-484f-48b8-95fc-0123456789ab-more***:user", false},  // more kept than we sent
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_idempotency_key(c.stored, run), c.same) << c.stored;
}

TEST(RenderTranscript, WritesTheGoldenTranscript) {
  // Besides plain turns, the list holds a key padded with spaces, a system message, a text of
  // whitespace only, a message without a time and an empty key.
  const std::vector<TranscriptMessage> messages = {
      {1797269000000, "user", "Hello there", " k-1 "},
      {1797269000500, "system", "never written", std::nullopt},
      {1797269001000, "assistant", "Hi! How can I help?", std::nullopt},
      {1797269002000, "user", "  \n ", "blank-content"},
      {std::nullopt, "user", "Second\nline \"quoted\"", ""},  // no time: the time of writing
      {1797269003000, "assistant", "Done", "k-2:assistant"},
  };
  // Fixed sources make the generated ids repeatable, so the output can be compared byte for byte.
  auto text = render_transcript("sess-1", "/state/workspace/main", messages, test::kNow, test::fixed_sources());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, fixture("golden/new_transcript.jsonl"));
}

TEST(RenderTranscript, HeaderTakesTheTimeOfWritingWithoutMessages) {
  auto text = render_transcript("s", "/w", {}, 0, test::fixed_sources());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, R"({"cwd":"/w","id":"s","timestamp":"1970-01-01T00:00:00.000Z","type":"session","version":3})" "\n");
}

TEST(RenderTranscript, DrawsAgainWhenALineIdIsAlreadyTaken) {
  // The source repeats itself once: the second line must not reuse the first line's id.
  auto calls = std::make_shared<int>(0);
  // Draws one and two both give the id "aaaaaaaa": the first line takes it, the second line is
  // refused it, and draw three gives "bbbbbbbb". The counter sits behind a shared pointer so that
  // copies of the lambda go on with the same count.
  TranscriptSources sources{[] { return test::kNow; }, [calls] {
                              ++*calls;
                              return std::string(*calls <= 2 ? "aaaaaaaa-1" : "bbbbbbbb-2");
                            }};
  auto text = render_transcript("s", "/w", {{1, "user", "a", {}}, {2, "assistant", "b", {}}}, test::kNow, sources);
  ASSERT_TRUE(text) << text.error();
  EXPECT_NE(text->find(R"({"id":"aaaaaaaa")"), std::string::npos);
  EXPECT_NE(text->find(R"({"id":"bbbbbbbb","message":{"content":[{"text":"b")"), std::string::npos);
  // Lines are chained by parent id, so a reused id would make the second line its own parent.
  EXPECT_NE(text->find(R"("parentId":"aaaaaaaa")"), std::string::npos);
}

TEST(SessionIndex, UnreadableIndexesReadAsEmpty) {
  StateDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
  };
  // The last two cases are valid JSON but not objects, and must still read as an empty object.
  const Case cases[] = {{"missing", std::nullopt}, {"not json", "{\"a\":"}, {"array", "[1,2]"}, {"string", "\"x\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file; removing one that does not exist is no error.
    fs::remove(dir.sessions / "sessions.json");
    if (c.bytes) dir.put("sessions.json", *c.bytes);
    EXPECT_EQ(read_session_index(dir.sessions / "sessions.json"), Json::object());
  }
}

TEST(SessionIndex, UpdateWritesTheGoldenIndex) {
  StateDir dir;
  dir.put("sessions.json", fixture("sessions.json"));
  Json index = read_session_index(dir.sessions / "sessions.json");
  // The new session's id is not in this list; the next test covers an id that already is.
  const std::vector<std::string> family = {"00000000-cccc-4ccc-8ccc-000000000000", "22222222-bbbb-4bbb-8bbb-222222222222"};
  auto r = update_session_entry(index, "agent:main:conv-1", index["agent:main:conv-1"],
                                "33333333-dddd-4ddd-8ddd-333333333333",
                                dir.sessions / "33333333-dddd-4ddd-8ddd-333333333333.jsonl", family,
                                dir.sessions / "sessions.json", test::kNow);
  ASSERT_TRUE(r) << r.error();
  // The index contains the temporary folder's path, which differs from run to run, so it is
  // swapped for the fixture's placeholder first.
  EXPECT_EQ(test::replace_all(dir.get("sessions.json"), dir.sessions.string(), "@SESSIONS@"),
            fixture("golden/sessions_updated.json"));
  EXPECT_EQ(read_session_index(dir.sessions / "sessions.json"), index);  // the caller's copy is what was written
}

TEST(SessionIndex, UpdateKeepsAnExistingOriginAndAddsTheSessionToItsFamilyOnce) {
  StateDir dir;
  dir.put("sessions.json", fixture("sessions.json"));
  Json index = read_session_index(dir.sessions / "sessions.json");
  const std::string id = "11111111-aaaa-4aaa-8aaa-111111111111";
  ASSERT_TRUE(update_session_entry(index, "agent:main:other", index["agent:main:other"], id, dir.sessions / "x.jsonl",
                                   {id}, dir.sessions / "sessions.json", 5));
  const Json entry = read_session_index(dir.sessions / "sessions.json")["agent:main:other"];
  // No argument of the update names a provider or chat type, so these values must survive from the
  // existing entry.
  EXPECT_EQ(entry["origin"]["provider"], "telegram");
  EXPECT_EQ(entry["chatType"], "group");
  EXPECT_EQ(entry["lastChannel"], "telegram");
  EXPECT_EQ(entry["usageFamilySessionIds"], Json::array({id}));
  EXPECT_EQ(entry["updatedAt"], 5);
  EXPECT_EQ(entry["lastInteractionAt"], 5);
}

// Returns the permission bits together with setuid, setgid and sticky, without the file type. The
// zeroed struct makes a failed stat return 0 besides failing the test; EXPECT is used because
// ASSERT needs a function returning void.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(ReplaceFileViaTmp, ReplacesInPlaceKeepingTheModeAndLeavingNoTemporaryFile) {
  StateDir dir;
  ASSERT_TRUE(replace_file_via_tmp(dir.sessions / "new.jsonl", "one\n"));
  EXPECT_EQ(dir.get("new.jsonl"), "one\n");
  EXPECT_EQ(mode_of(dir.sessions / "new.jsonl"), 0600u);

  // 0640 differs from the 0600 a new file gets, so a replacement that fell back to the default
  // would show.
  ASSERT_EQ(::chmod((dir.sessions / "new.jsonl").c_str(), 0640), 0);
  ASSERT_TRUE(replace_file_via_tmp(dir.sessions / "new.jsonl", "two\n"));
  EXPECT_EQ(dir.get("new.jsonl"), "two\n");
  EXPECT_EQ(mode_of(dir.sessions / "new.jsonl"), 0640u);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"new.jsonl"}));
}

TEST(ReplaceFileViaTmp, AMissingFolderIsAnErrorAndIsNotCreated) {
  StateDir dir;
  auto r = replace_file_via_tmp(dir.sessions / "gone" / "x.jsonl", "x");
  ASSERT_FALSE(r);
  // Only the start of the message is compared, up to the missing folder's path.
  EXPECT_TRUE(r.error().display().starts_with("internal error: write " + (dir.sessions / "gone").string()))
      << r.error();
  EXPECT_FALSE(fs::exists(dir.sessions / "gone"));
}

TEST(ReplaceFileViaTmp, AReaderNeverFindsTheFileMissingOrMixed) {
  // The gateway reads its files while we replace them: it must see the old or the new bytes.
  StateDir dir;
  const fs::path target = dir.sessions / "sessions.json";
  const std::string a(64 * 1024, 'a');
  const std::string b(64 * 1024, 'b');
  // The file must exist before the reader starts, or its first read could count as bad.
  ASSERT_TRUE(replace_file_via_tmp(target, a));
  std::atomic<bool> done = false;
  std::atomic<int> bad_reads = 0;
  std::thread reader([&] {
    while (!done) {
      const std::string seen = vel::testing::read_file(target);
      // Each content is one repeated letter, so a short or mixed read equals neither string.
      if (seen != a && seen != b) ++bad_reads;
    }
  });
  // Starts with b because the file already holds a; from then on each replacement changes the
  // content.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(replace_file_via_tmp(target, i % 2 ? a : b));
  done = true;
  reader.join();
  EXPECT_EQ(bad_reads, 0);
}

TEST(SessionsDirMutex, OneLockPerFolderWhateverTheSpelling) {
  StateDir dir;
  // The "ops" folder has to exist for the "ops/.." spelling below to resolve on disk.
  fs::create_directories(dir.state / "agents" / "ops" / "sessions");
  fs::create_directory_symlink(dir.sessions, dir.tmp / "link");
  // Addresses are compared because two callers exclude each other only if they lock the same mutex
  // object.
  std::mutex& main_lock = sessions_dir_mutex(dir.sessions);
  EXPECT_EQ(&sessions_dir_mutex(dir.sessions / "." / ""), &main_lock);
  EXPECT_EQ(&sessions_dir_mutex(dir.state / "agents" / "ops" / ".." / "main" / "sessions"), &main_lock);
  EXPECT_EQ(&sessions_dir_mutex(dir.tmp / "link"), &main_lock);
  // Another agent's folder gets a lock of its own, so work there does not wait for main.
  EXPECT_NE(&sessions_dir_mutex(dir.state / "agents" / "ops" / "sessions"), &main_lock);
}

}  // namespace
}  // namespace vel::transcript
