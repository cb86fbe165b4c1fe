// The conversation commands through the command table, on the real database file of a core
// started from the environment. We look at the file itself (a second connection) to see what
// a command stored and what it queued for the sync worker.

#include <chrono>
#include <cstdint>
#include <limits>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "vel/client/time.hpp"
#include "vel/conversation/schema.hpp"
#include "vel/conversation/sqlite.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;
using nlohmann::ordered_json;
using test::CommandHarness;

// Nothing listens there; these commands never connect.
constexpr const char* kUnusedGateway = "ws://127.0.0.1:9";

// The value of a command, or its error text.
std::string answer(const CommandResult& r) { return r ? r->dump() : "error: " + r.error().display(); }

// The answer of a command that must succeed.
ordered_json ok(const CommandResult& r) {
  // Throws because a gtest ASSERT cannot be used in a function that returns a value; gtest reports
  // the exception as a failure of the running test.
  if (!r) throw std::runtime_error("command failed: " + r.error().display());
  return *r;
}

// Opens a connection of its own to the file the harness's core uses, so a test reads what was
// committed to disk and not what the core holds in memory.
sqlite::Database open_file(CommandHarness& h) {
  auto db = sqlite::Database::open(h.client()->config.data_dir / conversation::kDatabaseFileName);
  if (!db) throw std::runtime_error("open: " + db.error().display());
  return std::move(*db);
}

// Returns each row as text cells, with SQL NULL written as "NULL"; a stored text of the same four
// letters would look alike. Each call opens the file anew, so it sees the writes of the commands
// that ran before it.
std::vector<std::vector<std::string>> rows(CommandHarness& h, std::string_view sql) {
  auto db = open_file(h);
  // The statement is declared after the database, so it is destroyed first, while its connection
  // is still open.
  auto stmt = db.prepare(sql);
  if (!stmt) throw std::runtime_error("prepare: " + stmt.error().display());
  std::vector<std::vector<std::string>> out;
  auto walked = stmt->each([&](sqlite::Statement& row) {
    std::vector<std::string> cells;
    for (int i = 0; i < row.column_count(); ++i) cells.push_back(row.is_null(i) ? "NULL" : row.column_text(i));
    out.push_back(std::move(cells));
  });
  // A failed read must not pass for a short result: without this check, rows collected before the
  // error would be returned as if they were complete.
  if (!walked) throw std::runtime_error("read: " + walked.error().display());
  return out;
}

// Every row of the three tables: equal snapshots mean nothing was written in between.
std::vector<std::vector<std::string>> snapshot(CommandHarness& h) {
  // ORDER BY id fixes the row order, so two snapshots differ only when the stored data does. The
  // "--" row closes each table's part and keeps the table boundaries in the comparison.
  std::vector<std::vector<std::string>> out;
  for (auto sql : {"SELECT * FROM conversations ORDER BY id", "SELECT * FROM messages ORDER BY id",
                   "SELECT * FROM sync_queue ORDER BY id"}) {
    auto part = rows(h, sql);
    out.insert(out.end(), part.begin(), part.end());
    out.push_back({"--"});
  }
  return out;
}

// The sync queue as (kind, payload) in queue order.
std::vector<std::vector<std::string>> queue(CommandHarness& h) {
  return rows(h, "SELECT kind, payload_json FROM sync_queue ORDER BY id");
}

// ordered_json keeps its keys in the order they were written, so comparing this list checks the
// order of an answer's fields as well as their names.
std::vector<std::string> keys(const ordered_json& v) {
  std::vector<std::string> out;
  for (const auto& [k, _] : v.items()) out.push_back(k);
  return out;
}

// Creates a conversation and returns its id. Without args both title and agent take their
// defaults. A refused command throws in ok().
std::string create(CommandHarness& h, Json args = Json::object()) {
  return ok(h.run("create_conversation", std::move(args)))["id"].get<std::string>();
}

ordered_json append(CommandHarness& h, const std::string& conversation, const std::string& content,
                    const std::string& role = "user") {
  return ok(h.run("append_message", {{"conversationId", conversation}, {"role", role}, {"content", content}}));
}

// Reads the count the store keeps on the conversation's record, not the number of message rows. An
// unknown id throws: get_conversation answers null for it, and null has no integer to give.
std::int64_t message_count(CommandHarness& h, const std::string& id) {
  return ok(h.run("get_conversation", {{"id", id}}))["message_count"].get<std::int64_t>();
}

// Each case is a call whose arguments do not fit. Keys are checked in a fixed order and the first
// bad one is reported: with title 5 and agentId 7 the error names title, and agentId is named only
// once the title is valid. One conversation and one message are stored first, so that a refused
// call has something it could wrongly change.
TEST(ConversationCommands, RefusedArgumentsNameTheFirstBadKeyAndStoreNothing) {
  CommandHarness h(kUnusedGateway);
  const std::string conv = create(h, {{"title", "kept"}});
  const std::string msg = append(h, conv, "hello")["id"].get<std::string>();
  const auto before = snapshot(h);

  auto bad = [](std::string key, std::string command, std::string reason) {
    return "error: invalid args `" + key + "` for command `" + command + "`: " + reason;
  };
  // A missing key is reported through the same wrapper as a wrong type. For id and
  // get_conversation the full text is: error: invalid args `id` for command `get_conversation`:
  // command get_conversation missing required key id.
  auto missing = [&](std::string key, std::string command) {
    return bad(key, command, "command " + command + " missing required key " + key);
  };
  // The id as a JSON string, quotes included, ready to be spliced into the raw payloads below.
  const std::string c = Json(conv).dump();
  // Payloads are JSON text because the spelling of a number matters: 5 parses as an integer and
  // 5.0 as a floating point number, which is refused for limit although its value is whole.
  // 4294967296 is 2^32, one more than a u32 can hold. The append with role "bogus" and no content
  // reports the missing content, so the shape of the arguments is checked before the role's
  // meaning.
  const struct {
    const char* command;
    std::string payload;
    std::string expected;
  } cases[] = {
      {"get_conversation", "{}", missing("id", "get_conversation")},
      {"get_conversation", R"(["id"])", missing("id", "get_conversation")},
      {"rename_conversation", "{}", missing("id", "rename_conversation")},
      {"rename_conversation", R"({"id":)" + c + "}", missing("title", "rename_conversation")},
      {"rename_conversation", R"({"id":)" + c + R"(,"title":5})",
       bad("title", "rename_conversation", "invalid type: integer `5`, expected a string")},
      {"create_conversation", R"({"title":5,"agentId":7})",
       bad("title", "create_conversation", "invalid type: integer `5`, expected a string")},
      {"create_conversation", R"({"title":"t","agentId":7})",
       bad("agentId", "create_conversation", "invalid type: integer `7`, expected a string")},
      {"pin_conversation", R"({"id":)" + c + R"(,"pinned":1})",
       bad("pinned", "pin_conversation", "invalid type: integer `1`, expected a boolean")},
      {"pin_conversation", R"({"id":)" + c + R"(,"pinned":"true"})",
       bad("pinned", "pin_conversation", R"(invalid type: string "true", expected a boolean)")},
      {"archive_conversation", R"({"id":)" + c + "}", missing("archived", "archive_conversation")},
      {"delete_conversation", R"({"Id":)" + c + "}", missing("id", "delete_conversation")},
      {"messages_for", R"({"id":)" + c + "}", missing("conversationId", "messages_for")},
      {"messages_for_page", R"({"conversationId":)" + c + R"(,"limit":5})", missing("before", "messages_for_page")},
      {"messages_for_page", R"({"conversationId":)" + c + R"(,"before":2.5,"limit":5})",
       bad("before", "messages_for_page", "invalid type: floating point `2.5`, expected i64")},
      {"messages_for_page", R"({"conversationId":)" + c + R"(,"before":5,"limit":-1})",
       bad("limit", "messages_for_page", "invalid value: integer `-1`, expected u32")},
      {"messages_for_page", R"({"conversationId":)" + c + R"(,"before":5,"limit":4294967296})",
       bad("limit", "messages_for_page", "invalid value: integer `4294967296`, expected u32")},
      {"messages_for_page", R"({"conversationId":)" + c + R"(,"before":5,"limit":2.5})",
       bad("limit", "messages_for_page", "invalid type: floating point `2.5`, expected u32")},
      {"messages_for_page", R"({"conversationId":)" + c + R"(,"before":5,"limit":5.0})",
       bad("limit", "messages_for_page", "invalid type: floating point `5.0`, expected u32")},
      {"append_message", R"({"conversationId":)" + c + "}", missing("role", "append_message")},
      {"append_message", R"({"conversationId":)" + c + R"(,"role":"bogus"})", missing("content", "append_message")},
      {"append_message", R"({"conversationId":)" + c + R"(,"role":"user","content":null})",
       bad("content", "append_message", "invalid type: null, expected a string")},
      {"delete_message", R"({"conversationId":)" + c + "}", missing("messageId", "delete_message")},
      {"delete_message", R"({"messageId":")" + msg + R"("})", missing("conversationId", "delete_message")},
      {"list_conversations_page", "{}", missing("limit", "list_conversations_page")},
      {"list_conversations_page", R"({"limit":2,"after":{"id":"x","pinned":false}})",
       bad("after", "list_conversations_page", "invalid type: map, expected a list key {pinned, updatedAtMs, id}")},
      {"list_conversations_page", R"({"limit":2,"after":"x"})",
       bad("after", "list_conversations_page",
           R"(invalid type: string "x", expected a list key {pinned, updatedAtMs, id})")},
  };
  for (const auto& tc : cases) {
    // Adds the command and payload to a failure's message, since the cases share one line of code.
    SCOPED_TRACE(std::string(tc.command) + " " + tc.payload);
    EXPECT_EQ(answer(h.run(tc.command, Json::parse(tc.payload))), tc.expected);
  }
  EXPECT_EQ(snapshot(h), before) << "a refused call must not reach the store";
}

// Follows one conversation through five changes (create, two appends, a rename and a message
// deletion), then checks what the commands answer and what is left in the queue.
TEST(ConversationCommands, CreateAppendRenameDeleteAndTheQueueTheyLeave) {
  CommandHarness h(kUnusedGateway);
  // The whole answer is kept, because the queued upsert_conv payload must still equal it at the
  // end: it carries the title "Trip" even after the rename, which has an entry of its own.
  const ordered_json created = ok(h.run("create_conversation", {{"title", "Trip"}}));
  const std::string id = created["id"].get<std::string>();
  const ordered_json first = append(h, id, "where to?");
  const ordered_json second = append(h, id, "the coast", "assistant");
  EXPECT_EQ(answer(h.run("rename_conversation", {{"id", id}, {"title", "Coast trip"}})), "null");
  EXPECT_EQ(answer(h.run("delete_message", {{"conversationId", id}, {"messageId", first["id"]}})), "null");

  // Pages hold messages with a seq below `before`, so the largest 64-bit value asks for the newest
  // ones without knowing their seq.
  const std::int64_t newest = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(answer(h.run("messages_for_page", {{"conversationId", id}, {"before", newest}, {"limit", 10}})),
            ordered_json::array({second}).dump());
  EXPECT_EQ(answer(h.run("messages_for", {{"conversationId", id}})), ordered_json::array({second}).dump());

  // The count follows the deletion, from 2 down to 1, and the list must show the very same record
  // that get_conversation gives.
  const ordered_json meta = ok(h.run("get_conversation", {{"id", id}}));
  EXPECT_EQ(meta["title"], "Coast trip");
  EXPECT_EQ(meta["message_count"], 1);
  EXPECT_EQ(answer(h.run("list_conversations")), ordered_json::array({meta}).dump());

  // Five changes leave three entries: deleting the first message takes its append out of the queue
  // and adds no entry of its own.
  EXPECT_EQ(answer(h.run("pending_sync_count")), "3");
  // The deleted message's append never left, so it is gone from the queue; the rest keep their order.
  EXPECT_EQ(queue(h), (std::vector<std::vector<std::string>>{
                          {"upsert_conv", created.dump()},
                          {"append_msg", second.dump()},
                          {"rename_conv", ordered_json{{"id", id}, {"title", "Coast trip"}}.dump()},
                      }));
}

// The list a page at a time: each page hands back the key the next one starts after, and the
// pages together are the whole list's answer, row for row.
TEST(ConversationCommands, ThePagesOfTheListAreTheWholeList) {
  CommandHarness h(kUnusedGateway);
  for (int i = 0; i < 5; ++i) {
    const std::string id = create(h, {{"title", "c" + std::to_string(i)}});
    // A pinned conversation comes before unpinned ones, whatever its time. With c1 pinned, the
    // list reads c1, c4, c3, c2, c0, so the key has to carry the pinned flag across the first page
    // boundary.
    if (i == 1) ok(h.run("pin_conversation", {{"id", id}, {"pinned", true}}));
    // Spaces the creation times, in milliseconds, so that the order of the list follows from them
    // and not from a tie between equal times.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const ordered_json whole = ok(h.run("list_conversations"));
  ordered_json paged = ordered_json::array();
  std::vector<std::string> marks;
  Json request{{"limit", 2}};
  // With two rows a page the five conversations come as c1 c4, c3 c2 and c0, and the third page
  // has a null next. The bound of 5 only keeps the loop finite if next were never null.
  for (int pages = 0; pages < 5; ++pages) {
    const ordered_json page = ok(h.run("list_conversations_page", request));
    EXPECT_EQ(keys(page), (std::vector<std::string>{"conversations", "next", "mark", "changes"}));
    for (const auto& c : page["conversations"]) paged.push_back(c);
    marks.push_back(page["mark"].get<std::string>());
    if (page["next"].is_null()) break;
    // The next key is built from the last row of the page. Its time is spelled updatedAtMs, while
    // the row itself says updated_at_ms.
    const ordered_json& last = page["conversations"].back();
    EXPECT_EQ(page["next"], (ordered_json{{"pinned", last["pinned"]}, {"updatedAtMs", last["updated_at_ms"]},
                                          {"id", last["id"]}}));
    // The answer is an ordered_json and the request a plain json, so the key is carried over as
    // text.
    request["after"] = Json::parse(page["next"].dump());
  }
  // Compares the rows in order, so a row skipped, repeated or moved at a page boundary shows up
  // here.
  EXPECT_EQ(paged, whole);
  EXPECT_EQ(marks.size(), 3u);
  EXPECT_EQ(std::set<std::string>(marks.begin(), marks.end()).size(), 1u) << "nothing changed between the pages";

  // A rename between two pages moves a row ahead of the key: the mark tells the reader.
  const ordered_json first = ok(h.run("list_conversations_page", {{"limit", 2}}));
  // The last row is c0. Its new time puts it ahead of c4, where the first page ended, so a reader
  // who goes on from that key would not meet it; only the changed mark gives this away.
  ok(h.run("rename_conversation", {{"id", whole.back()["id"]}, {"title", "now the newest"}}));
  const ordered_json rest =
      ok(h.run("list_conversations_page", {{"limit", 10}, {"after", Json::parse(first["next"].dump())}}));
  EXPECT_NE(rest["mark"], first["mark"]);
  EXPECT_NE(rest["changes"], first["changes"]);
  // Reads alone leave the write mark where it was.
  EXPECT_EQ(ok(h.run("list_conversations_page", {{"limit", 0}}))["changes"], rest["changes"]);
}

// Title and agent are treated differently. The agent is trimmed and lower-cased, and a blank one
// becomes main; the title is stored exactly as given, and only a missing or null title becomes
// "New chat".
TEST(ConversationCommands, CreateMakesAnAgentKeyedRecordWithTheTitleAsGiven) {
  CommandHarness h(kUnusedGateway);
  // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  const std::string uuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
  const struct {
    const char* payload;
    const char* agent;
    const char* title;
  } cases[] = {
      {"{}", "main", "New chat"},
      {R"({"title":null,"agentId":null})", "main", "New chat"},
      {R"({"agentId":"  Ops  "})", "ops", "New chat"},
      {R"({"agentId":"   "})", "main", "New chat"},
      {R"({"agentId":""})", "main", "New chat"},
      {R"({"title":""})", "main", ""},
      {R"({"title":"   "})", "main", "   "},
      {R"({"title":" Plan ","agentId":"Research-Bot"})", "research-bot", " Plan "},
  };
  // Lives outside the loop, so an id is compared with those of the earlier cases too.
  std::set<std::string> ids;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.payload);
    // The times before and after the call bracket the creation time. Both bounds are inclusive,
    // because the whole call can fit in one millisecond.
    const std::int64_t t0 = now_ms();
    const ordered_json made = ok(h.run("create_conversation", Json::parse(tc.payload)));
    const std::int64_t t1 = now_ms();

    const std::string id = made["id"].get<std::string>();
    EXPECT_TRUE(std::regex_match(id, std::regex("agent:" + std::string(tc.agent) + ":" + uuid))) << id;
    EXPECT_TRUE(ids.insert(id).second) << "ids are fresh";
    EXPECT_EQ(keys(made), (std::vector<std::string>{"id", "title", "updated_at_ms", "created_at_ms", "pinned",
                                                    "message_count", "archived"}));
    EXPECT_EQ(made["title"], tc.title);
    EXPECT_EQ(made["created_at_ms"], made["updated_at_ms"]);
    EXPECT_GE(made["created_at_ms"].get<std::int64_t>(), t0);
    EXPECT_LE(made["created_at_ms"].get<std::int64_t>(), t1);
    EXPECT_EQ(made["pinned"], false);
    EXPECT_EQ(made["message_count"], 0);
    EXPECT_EQ(made["archived"], false);

    EXPECT_EQ(answer(h.run("get_conversation", {{"id", id}})), made.dump());
    // Picks the entry by the id inside its payload, since the queue also holds the entries of the
    // earlier cases. Expecting exactly one row also rules out a second entry for the same
    // conversation.
    EXPECT_EQ(rows(h, "SELECT payload_json FROM sync_queue WHERE kind = 'upsert_conv' AND "
                      "json_extract(payload_json, '$.id') = '" + id + "'"),
              (std::vector<std::vector<std::string>>{{made.dump()}}));
  }
  // One entry for each case, eight in all: nothing drains the queue, as the harness never
  // connects.
  EXPECT_EQ(answer(h.run("pending_sync_count")), std::to_string(std::size(cases)));
}

// The two refusals come first, so that the numbering checked afterwards also shows they left no
// trace.
TEST(ConversationCommands, AppendNumbersMessagesAndRefusesWhatItCannotStore) {
  CommandHarness h(kUnusedGateway);
  const std::string id = create(h);
  auto before = snapshot(h);

  // Role names are case-sensitive. "User" is a well-formed string, so it passes the argument check
  // and is refused later, with an internal error instead of an invalid args one.
  auto refused = h.run("append_message", {{"conversationId", id}, {"role", "User"}, {"content", "hi"}});
  EXPECT_EQ(answer(refused), "error: internal error: unknown role: User");
  EXPECT_EQ(snapshot(h), before);

  // Here the arguments and the role are fine, but the conversation does not exist, so the refusal
  // is a storage error. Its exact text is left open and only the prefix is checked.
  auto orphan = h.run("append_message", {{"conversationId", "agent:main:nowhere"}, {"role", "user"}, {"content", "x"}});
  ASSERT_FALSE(orphan) << orphan->dump();
  ASSERT_NE(orphan.error().core_error(), nullptr);
  EXPECT_TRUE(orphan.error().core_error()->is<CoreError::Storage>()) << orphan.error();
  EXPECT_TRUE(orphan.error().display().starts_with("storage error: ")) << orphan.error();
  EXPECT_EQ(snapshot(h), before);

  const char* roles[] = {"user", "assistant", "system"};
  // n is the seq each append should get. Numbering starts at 1 and the refused calls above used up
  // no number; the role for n is at index n - 1.
  for (std::uint64_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::int64_t t0 = now_ms();
    const ordered_json m = append(h, id, "line " + std::to_string(n), roles[n - 1]);
    EXPECT_EQ(keys(m), (std::vector<std::string>{"id", "conversation_id", "role", "content", "tool_calls",
                                                 "attachments", "created_at_ms", "seq"}));
    EXPECT_EQ(m["conversation_id"], id);
    EXPECT_EQ(m["role"], roles[n - 1]);
    EXPECT_EQ(m["content"], "line " + std::to_string(n));
    EXPECT_EQ(m["tool_calls"], ordered_json::array());
    EXPECT_EQ(m["attachments"], ordered_json::array());
    EXPECT_GE(m["created_at_ms"].get<std::int64_t>(), t0);
    EXPECT_EQ(m["seq"], n);
    EXPECT_EQ(message_count(h, id), static_cast<std::int64_t>(n));
    // messages_for lists the oldest first, so back() is the message just appended.
    EXPECT_EQ(ok(h.run("messages_for", {{"conversationId", id}})).back(), m) << "stored as answered";
  }
}

// Twelve callers append to one conversation at once. If reading the last seq and storing the next
// one could interleave, two messages would end up with the same number.
TEST(ConversationCommands, AppendsAtTheSameTimeTakeDistinctSeqs) {
  CommandHarness h(kUnusedGateway);
  const std::string id = create(h);
  constexpr int kAppends = 12;
  // Sized before the threads start, so each one writes only to its own element and the vector is
  // not resized under them.
  std::vector<CommandResult> results(kAppends);
  {
    // The inner block matters: a jthread joins when it is destroyed, so every result is written
    // before the code after the block reads it.
    std::vector<std::jthread> callers;
    for (int i = 0; i < kAppends; ++i) {
      callers.emplace_back([&, i] {
        results[i] = h.run("append_message", {{"conversationId", id}, {"role", "user"}, {"content", std::to_string(i)}});
      });
    }
  }
  // The order in which the calls win is not fixed, so the seqs are gathered in a set and not
  // matched to i.
  std::set<std::uint64_t> seqs;
  for (const auto& r : results) seqs.insert(ok(r)["seq"].get<std::uint64_t>());
  EXPECT_EQ(seqs.size(), static_cast<std::size_t>(kAppends)) << "two appends took the same seq";
  // Twelve different seqs, counted from 1, with 12 as the largest leave no gap.
  EXPECT_EQ(*seqs.rbegin(), static_cast<std::uint64_t>(kAppends));
  EXPECT_EQ(message_count(h, id), kAppends);
}

// `before` is an exclusive bound on seq, and `limit` keeps the messages closest to it, which are
// then given oldest first.
TEST(ConversationCommands, PagesAreTheMessagesJustBelowBeforeOldestFirst) {
  CommandHarness h(kUnusedGateway);
  const std::string id = create(h);
  // This conversation gets a message too, so a page that ignored the conversation id would show
  // it.
  const std::string other = create(h);
  const ordered_json m1 = append(h, id, "one");
  const ordered_json m2 = append(h, id, "two");
  const ordered_json m3 = append(h, id, "three");
  append(h, other, "elsewhere");

  const std::int64_t newest = std::numeric_limits<std::int64_t>::max();
  // The three messages have seq 1, 2 and 3. Before 3 with limit 10 gives 1 and 2; with limit 1 it
  // gives 2, the nearest below the bound, and not 1. Before 1 finds nothing, as no seq is lower. A
  // limit of 0 and a negative `before` are valid arguments that give an empty page.
  const struct {
    std::int64_t before;
    std::uint32_t limit;
    ordered_json expected;
  } cases[] = {
      {1, 10, ordered_json::array()},
      {newest, 0, ordered_json::array()},
      {newest, 2, {m2, m3}},
      {newest, 10, {m1, m2, m3}},
      {3, 10, {m1, m2}},
      {3, 1, {m2}},
      {-5, 10, ordered_json::array()},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE("before " + std::to_string(tc.before) + " limit " + std::to_string(tc.limit));
    EXPECT_EQ(answer(h.run("messages_for_page", {{"conversationId", id}, {"before", tc.before}, {"limit", tc.limit}})),
              tc.expected.dump());
  }
  // An unknown conversation is an empty page, not an error.
  EXPECT_EQ(answer(h.run("messages_for_page", {{"conversationId", "unknown"}, {"before", newest}, {"limit", 5}})), "[]");
}

TEST(ConversationCommands, DeleteMessageTouchesOnlyItsOwnConversation) {
  CommandHarness h(kUnusedGateway);
  const std::string a = create(h);
  const std::string b = create(h);
  const ordered_json only = append(h, a, "only");
  auto before = snapshot(h);

  // The message exists but belongs to a, not b. The answer is null just as for a real deletion, so
  // only the snapshot can show that nothing happened.
  EXPECT_EQ(answer(h.run("delete_message", {{"conversationId", b}, {"messageId", only["id"]}})), "null");
  EXPECT_EQ(snapshot(h), before) << "another conversation's message stays";

  // The second round deletes a message that is already gone: it must succeed as well and must not
  // take the count below 0.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(answer(h.run("delete_message", {{"conversationId", a}, {"messageId", only["id"]}})), "null");
    EXPECT_EQ(message_count(h, a), 0);
    EXPECT_EQ(answer(h.run("messages_for", {{"conversationId", a}})), "[]");
  }
  // The append was still waiting when its message was deleted, so its entry is withdrawn and the
  // gateway will not be told of the message.
  EXPECT_EQ(rows(h, "SELECT COUNT(*) FROM sync_queue WHERE kind = 'append_msg'"),
            (std::vector<std::vector<std::string>>{{"0"}}));
}

// Checks the order of the list and the queue after each kind of change, along with what the same
// commands do for an id that is not stored.
TEST(ConversationCommands, PinArchiveDeleteAndUnknownIds) {
  CommandHarness h(kUnusedGateway);
  const std::string older = create(h, {{"title", "older"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(3));  // so that the two times differ
  const std::string newer = create(h, {{"title", "newer"}});
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& m : ok(h.run("list_conversations"))) out.push_back(m["id"].get<std::string>());
    return out;
  };
  ASSERT_EQ(ids(), (std::vector<std::string>{newer, older}));
  // Where the queue stands after the two creations. Entries up to here are cut off at the end,
  // which leaves only those made by the commands below.
  const std::size_t queued = queue(h).size();

  EXPECT_EQ(answer(h.run("get_conversation", {{"id", "agent:main:unknown"}})), "null");

  // Pinning lifts the older conversation above the newer one, so the order turns from newer, older
  // to older, newer.
  EXPECT_EQ(answer(h.run("pin_conversation", {{"id", older}, {"pinned", true}})), "null");
  EXPECT_EQ(ids(), (std::vector<std::string>{older, newer}));
  EXPECT_EQ(ok(h.run("get_conversation", {{"id", older}}))["pinned"], true);

  // Archive is local: the flag changes, the list still holds the conversation, nothing is queued.
  EXPECT_EQ(answer(h.run("archive_conversation", {{"id", newer}, {"archived", true}})), "null");
  // Archiving an id that is not stored succeeds without effect.
  EXPECT_EQ(answer(h.run("archive_conversation", {{"id", "agent:main:unknown"}, {"archived", true}})), "null");
  EXPECT_EQ(ok(h.run("get_conversation", {{"id", newer}}))["archived"], true);
  EXPECT_EQ(ids(), (std::vector<std::string>{older, newer}));

  // The unknown id changes nothing, but its rename still goes to the queue.
  EXPECT_EQ(answer(h.run("rename_conversation", {{"id", "agent:main:unknown"}, {"title", ""}})), "null");
  EXPECT_EQ(answer(h.run("get_conversation", {{"id", "agent:main:unknown"}})), "null");

  EXPECT_EQ(answer(h.run("delete_conversation", {{"id", newer}})), "null");
  EXPECT_EQ(answer(h.run("get_conversation", {{"id", newer}})), "null");
  EXPECT_EQ(answer(h.run("messages_for", {{"conversationId", newer}})), "[]");
  EXPECT_EQ(ids(), (std::vector<std::string>{older}));

  auto q = queue(h);
  // Stops the test if entries were lost, because erasing more entries than the queue holds would
  // be undefined behaviour.
  ASSERT_GE(q.size(), queued);
  q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(queued));
  // The remaining entries stand in the order of the calls. Neither archive call appears, and the
  // rename of the unknown id does.
  EXPECT_EQ(q, (std::vector<std::vector<std::string>>{
                   {"pin_conv", ordered_json{{"id", older}, {"pinned", true}}.dump()},
                   {"rename_conv", ordered_json{{"id", "agent:main:unknown"}, {"title", ""}}.dump()},
                   {"delete_conv", ordered_json{{"id", newer}}.dump()},
               }));
}

}  // namespace
}  // namespace vel::commands
