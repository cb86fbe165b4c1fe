/*
 * Checks the mapping between SQLite rows, the message and conversation structs and their JSON
 * text, without going through the store. Rows come from selecting literals, so no table is needed
 * and a column can hold a wrong type or broken text. Reading forgives damaged JSON lists, which
 * become empty with a warning, but refuses an unknown role or a wrongly typed value. Other tests
 * go the opposite way, from structs to JSON and to the column values to be stored. JSON is
 * compared as text, which makes key order part of the contract.
 */
#include "vel/conversation/records.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "db_test_support.hpp"
#include "vel/testing/support.hpp"

namespace vel::conversation {
namespace {

using nlohmann::ordered_json;
using test::ok;

// The logger name under which the reader's warnings are looked up. If it stopped matching, the
// cases that expect no warning would still pass, and only those that expect one would fail.
constexpr std::string_view kStore = "vel_core::conversation::store";

struct Records : ::testing::Test {
  vel::testing::TempDir dir;
  // Declared after `dir` because members are built in order and destroyed in reverse: the folder
  // exists before the file is opened, and the database closes before the folder goes.
  sqlite::Database db = test::open_file(dir.path() / "rows.sqlite");

  // Reads the one row of `select` (literal columns in the reader's order) with `read`.
  template <class Read>
  auto read_row(const std::string& select, Read read) {
    // The statement ends with this call, so whatever `read` returns must own its data.
    auto stmt = ok(db.prepare(select));
    EXPECT_TRUE(ok(stmt.step()));
    return read(stmt);
  }
  // The arguments are SQL literals pasted into the query, so text brings its own quotes, and NULL
  // or a bare number is possible too. The reader goes by position, which makes the column order
  // here matter.
  Result<Message> message(const std::string& role, const std::string& tool_calls, const std::string& attachments,
                          const std::string& thinking, const std::string& idempotency) {
    return read_row("SELECT 'm1', 'c1', " + role + ", 'hello', " + tool_calls + ", 1700, 3, " + attachments + ", " +
                        thinking + ", " + idempotency + ", NULL",
                    [](const sqlite::Statement& s) { return read_message_row(s); });
  }
};

TEST_F(Records, DamagedMessageColumnsAreToleratedOrRefused) {
  struct Case {
    const char* name;
    std::string role, tool_calls, attachments, thinking, idempotency;
    // Expected: either an error display, or the JSON form of the read message.
    std::string error;
    // Checked only when `error` is empty; a case with an expected error stops after the error has
    // been compared.
    std::string json;
    std::string warning;  // the WARN logged, if any
  };
  const std::string tail = R"("created_at_ms":1700,"seq":3})";
  const std::string head = R"({"id":"m1","conversation_id":"c1","role":"user","content":"hello",)";
  // One bad element drops the whole tool call list, as the call without input shows. An unknown
  // key such as "extra" is ignored, a missing output reads as null, and the input keeps "b" before
  // "a". Thinking is kept as written unless empty, while the idempotency key is trimmed first and
  // then treated as absent if nothing is left.
  const std::vector<Case> cases{
      {"tool_calls not JSON", "'user'", "'{oops'", "NULL", "NULL", "NULL", "",
       head + R"("tool_calls":[],"attachments":[],)" + tail, "dropping corrupt tool_calls_json"},
      {"attachments an object", "'user'", "NULL", "'{}'", "NULL", "NULL", "",
       head + R"("tool_calls":[],"attachments":[],)" + tail, "dropping corrupt attachments_json"},
      {"role with a capital", "'User'", "NULL", "NULL", "NULL", "NULL", "storage error: bad role: User", "", ""},
      {"role of another type", "7", "NULL", "NULL", "NULL", "NULL", "storage error: Invalid column type", "", ""},
      {"empty thinking is absent", "'user'", "NULL", "NULL", "''", "NULL", "",
       head + R"("tool_calls":[],"attachments":[],)" + tail, ""},
      {"thinking keeps its spaces", "'user'", "NULL", "NULL", "'  x  '", "NULL", "",
       head + R"("tool_calls":[],"attachments":[],"thinking":"  x  ",)" + tail, ""},
      {"idempotency key trimmed", "'user'", "NULL", "NULL", "NULL", "'  k '", "",
       head + R"("tool_calls":[],"attachments":[],"idempotency_key":"k",)" + tail, ""},
      {"blank idempotency key is absent", "'user'", "NULL", "NULL", "NULL", "'   '", "",
       head + R"("tool_calls":[],"attachments":[],)" + tail, ""},
      {"tool call without output", "'user'", R"('[{"tool_name":"t","input":{"b":1,"a":2},"extra":0}]')", "NULL",
       "NULL", "NULL", "",
       head + R"("tool_calls":[{"tool_name":"t","input":{"b":1,"a":2},"output":null}],"attachments":[],)" + tail, ""},
      {"tool call missing input", "'user'", R"('[{"tool_name":"t"}]')", "NULL", "NULL", "NULL", "",
       head + R"("tool_calls":[],"attachments":[],)" + tail, "dropping corrupt tool_calls_json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created inside the loop so that a warning from one case is not counted in the next.
    vel::testing::LogCapture logs;
    auto m = message(c.role, c.tool_calls, c.attachments, c.thinking, c.idempotency);
    if (!c.error.empty()) {
      ASSERT_FALSE(m);
      EXPECT_TRUE(m.error().is<CoreError::Storage>());
      // Compares a prefix only, which lets the case for a wrongly typed role leave out the details
      // after "Invalid column type".
      EXPECT_TRUE(m.error().display().starts_with(c.error)) << m.error().display();
      continue;
    }
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(ok(compact_json(to_json(*m))), c.json);
    // Searches for the wording both warnings share, so a case that expects none fails on either of
    // them.
    auto warnings = logs.find(kStore, spdlog::level::warn, "dropping corrupt");
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_TRUE(warnings[0].message.starts_with(c.warning)) << warnings[0].message;
      // The warning has to name the message, so that a damaged row can be found from the log.
      EXPECT_NE(warnings[0].message.find("msg=m1"), std::string::npos) << warnings[0].message;
    }
  }
}

TEST_F(Records, ConversationRowReadsLooseFlagsAndOptionalId) {
  auto read = [](const sqlite::Statement& s) { return read_conversation_row(s); };
  // Any nonzero flag is true, so 5 means pinned, and a NULL flag is false. The count is cut to 32
  // bits: 4294967298 is 2^32 + 2 and reads as 2. The row holds creation time 10 before update time
  // 20, while the struct takes them the other way round.
  auto plain = ok(read_row("SELECT 'c1', 'Title', 10, 20, 5, 4294967298, NULL, NULL", read));
  EXPECT_EQ(plain, (ConversationMeta{"c1", "Title", 20, 10, true, 2, false, std::nullopt}));
  EXPECT_EQ(ok(compact_json(to_json(plain))),
            R"({"id":"c1","title":"Title","updated_at_ms":20,"created_at_ms":10,"pinned":true,"message_count":2,)"
            R"("archived":false})");

  // The session id key appears in the JSON only when there is a value; the row before this one had
  // NULL and no key.
  auto with_id = ok(read_row("SELECT 'c2', '', 1, 2, 0, 0, 1, 'sess-9'", read));
  EXPECT_EQ(ok(compact_json(to_json(with_id))),
            R"({"id":"c2","title":"","updated_at_ms":2,"created_at_ms":1,"pinned":false,"message_count":0,)"
            R"("archived":true,"gateway_session_id":"sess-9"})");

  // The tolerance for flags doesn't extend to times: text in a time column fails the read.
  auto bad = read_row("SELECT 'c3', 'T', 'soon', 2, 0, 0, 0, NULL", read);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<CoreError::Storage>());
}

TEST(RecordsJson, MessageWithEverythingKeepsItsKeyOrder) {
  // The input has "z" before "a". Only an order-preserving JSON type writes it back that way; one
  // that sorts its keys would swap them.
  Message m{"m", "c", MessageRole::Assistant, "hi",
            {ToolCall{"search", ordered_json::parse(R"({"z":1,"a":[true]})"), ordered_json("found")}},
            {ordered_json::parse(R"({"name":"a.png","mime":"image/png"})")},
            "because", "run-1:user", "entry-7", 42, 9};
  EXPECT_EQ(ok(compact_json(to_json(m))),
            R"({"id":"m","conversation_id":"c","role":"assistant","content":"hi",)"
            R"("tool_calls":[{"tool_name":"search","input":{"z":1,"a":[true]},"output":"found"}],)"
            R"("attachments":[{"name":"a.png","mime":"image/png"}],"thinking":"because",)"
            R"("idempotency_key":"run-1:user","gateway_entry_id":"entry-7","created_at_ms":42,"seq":9})");
}

TEST(RecordsJson, RolesAreExactNames) {
  EXPECT_EQ(parse_role("user"), MessageRole::User);
  EXPECT_EQ(parse_role("assistant"), MessageRole::Assistant);
  EXPECT_EQ(parse_role("system"), MessageRole::System);
  // Names are matched without trimming or case folding, so " user" and "User" are both unknown.
  for (const char* bad : {"User", " user", "tool", ""}) EXPECT_EQ(parse_role(bad), std::nullopt) << bad;
}

TEST(RecordsJson, ColumnsOfAMessage) {
  // Empty lists become absent columns, not the text "[]". The empty thinking and the blank key are
  // absent as well, matching how the row reader treats them.
  Message bare{"m", "c", MessageRole::User, "x", {}, {}, "", "  ", std::nullopt, 1, 1};
  auto c = ok(message_columns(bare));
  EXPECT_EQ(c.tool_calls_json, std::nullopt);
  EXPECT_EQ(c.attachments_json, std::nullopt);
  EXPECT_EQ(c.thinking, std::nullopt);
  EXPECT_EQ(c.idempotency_key, std::nullopt);

  // Thinking keeps its outer spaces and the key loses them. A tool call without output is written
  // with an explicit null.
  Message full{"m", "c", MessageRole::User, "x", {ToolCall{"t", 1, std::nullopt}}, {ordered_json(2)},
               "  keep  ", " key ", "e", 1, 1};
  auto f = ok(message_columns(full));
  EXPECT_EQ(f.tool_calls_json, R"([{"tool_name":"t","input":1,"output":null}])");
  EXPECT_EQ(f.attachments_json, "[2]");
  EXPECT_EQ(f.thinking, "  keep  ");
  EXPECT_EQ(f.idempotency_key, "key");

  Message huge = bare;
  // 2^63 is one past what a signed 64-bit column can hold, so it is refused instead of wrapping to
  // a negative seq.
  huge.seq = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  auto refused = message_columns(huge);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<CoreError::Storage>());

  Message bad_text = bare;
  // The byte 0xff can't occur in UTF-8. Building the JSON value accepts it; turning it into text
  // is what fails, and that is reported as an internal error, not a storage error.
  bad_text.attachments = {ordered_json("\xff")};
  auto not_utf8 = message_columns(bad_text);
  ASSERT_FALSE(not_utf8);
  EXPECT_TRUE(not_utf8.error().display().starts_with("internal error: json: ")) << not_utf8.error().display();
}

}  // namespace
}  // namespace vel::conversation
