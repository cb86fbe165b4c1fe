/*
 * Runs the conversation store's row operations against a real SQLite file and checks what they
 * leave in the tables, what they put in the sync queue and what they hand back. The fixture's
 * helpers build rows with fixed defaults; the tests then read state back through the query
 * operations or by raw SQL. A conversation has to be added before its messages, because a message
 * for an unknown conversation breaks a foreign key. Adding a conversation or message also queues a
 * row, so expected queue contents depend on every setup call made earlier in the same test.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>

#include "store_fixture.hpp"
#include "vel/client/time.hpp"
#include "vel/conversation/messages.hpp"

namespace vel::conversation {
namespace {

using test::ok;
using test::Rows;

struct Operations : test::StoreTest {
  // ConversationMeta takes the update time before the creation time, so `updated` varies here and
  // creation is fixed at 1. Keep both nonzero: with zeros the store reads the clock instead, and
  // expected times could no longer be literals.
  void add_conversation(const std::string& id, std::int64_t updated = 1000, bool pinned = false) {
    ok(await(upsert_conversation_row(store, ConversationMeta{id, "T " + id, updated, 1, pinned, 0, false, {}})));
  }
  Message message(const std::string& conversation, std::uint64_t seq, std::int64_t at = 1000,
                  std::string id = {}) {
    // The derived id for message("c", 2) is "c-m2". Tests that need two messages with one seq, or
    // a clash of ids, pass their own id.
    if (id.empty()) id = conversation + "-m" + std::to_string(seq);
    return Message{id, conversation, MessageRole::User, "text " + std::to_string(seq), {}, {}, {}, {}, {}, at, seq};
  }
  // Seqs run from 1 to n with derived ids, so a second call for the same conversation would repeat
  // "-m1" and be refused.
  void add_messages(const std::string& conversation, int n) {
    for (int i = 1; i <= n; ++i) ok(await(insert_message(store, message(conversation, static_cast<std::uint64_t>(i)))));
  }
  // Keeps the order the store returned, so comparing the seqs checks both which messages were
  // picked and how they were sorted.
  std::vector<std::uint64_t> page(const std::string& conversation, std::int64_t before, std::uint32_t limit) {
    std::vector<std::uint64_t> seqs;
    for (const Message& m : ok(await(query_messages_page(store, conversation, before, limit)))) seqs.push_back(m.seq);
    return seqs;
  }
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const auto& c : ok(await(query_conversations(store)))) ids.push_back(c.id);
    return ids;
  }
};

// Pinning outranks time: the pinned row at 100 comes before the one at 300. Archiving "newer"
// neither hides it nor changes its place.
TEST_F(Operations, ListPutsPinnedFirstThenNewestAndKeepsArchived) {
  add_conversation("old-pinned", 100, true);
  add_conversation("newer", 300);
  add_conversation("new", 200);
  ok(await(archive_conversation_row(store, "newer", true)));
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"old-pinned", "newer", "new"}));
  // Renaming moves a conversation to the top of its group; pinning does not touch the time.
  ok(await(rename_conversation_row(store, "new", "Renamed")));
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"old-pinned", "new", "newer"}));
}

// Payloads are compared as whole strings, so key order, quote escaping and left-out keys all
// count. With no session id set, the upsert payload has no key for it.
TEST_F(Operations, EachChangeQueuesItsExactRow) {
  // Both times are zero, so the store fills them in. The stored value is read back because the
  // expected payload below has to contain it.
  ok(await(upsert_conversation_row(store, ConversationMeta{"c1", "Hi \"you\"", 0, 0, false, 0, false, {}})));
  const auto meta = ok(await(conversation_by_id(store, "c1")));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->created_at_ms, meta->updated_at_ms);  // one reading of the clock for both
  EXPECT_GT(meta->created_at_ms, 0);

  ok(await(rename_conversation_row(store, "c1", "Plans")));
  ok(await(pin_conversation_row(store, "c1", true)));
  ok(await(archive_conversation_row(store, "c1", true)));  // local only
  ok(await(pin_conversation_row(store, "nobody", false)));  // unknown id: still queued
  // Deleting the conversation adds a row of its own and leaves the earlier queue rows for "c1" in
  // place.
  ok(await(delete_conversation_row(store, "c1")));
  const std::string created = std::to_string(meta->created_at_ms);
  // Six changes leave five rows, in call order, because archiving queues nothing.
  EXPECT_EQ(queue(), (Rows{
                         R"(upsert_conv|{"id":"c1","title":"Hi \"you\"","updated_at_ms":)" + created +
                             R"(,"created_at_ms":)" + created +
                             R"(,"pinned":false,"message_count":0,"archived":false})",
                         R"(rename_conv|{"id":"c1","title":"Plans"})",
                         R"(pin_conv|{"id":"c1","pinned":true})",
                         R"(pin_conv|{"id":"nobody","pinned":false})",
                         R"(delete_conv|{"id":"c1"})",
                     }));
  EXPECT_EQ(ok(await(conversation_by_id(store, "c1"))), std::nullopt);
}

TEST_F(Operations, UpsertOfAnExistingIdKeepsCreationTimeAndSessionId) {
  ok(await(upsert_conversation_row(store, ConversationMeta{"c", "A", 50, 10, false, 0, false, "sess-1"})));
  // The plain fields take their new values, but creation stays 10 rather than 99, and the absent
  // session id keeps "sess-1".
  ok(await(upsert_conversation_row(store, ConversationMeta{"c", "B", 60, 99, true, 7, true, std::nullopt})));
  EXPECT_EQ(ok(await(conversation_by_id(store, "c"))),
            (ConversationMeta{"c", "B", 60, 10, true, 7, true, "sess-1"}));
  // A session id that is given does replace the stored one; only an absent one falls back to the
  // old value.
  ok(await(upsert_conversation_row(store, ConversationMeta{"c", "B", 60, 99, true, 7, true, "sess-2"})));
  EXPECT_EQ(ok(await(query_gateway_session_id(store, "c"))), "sess-2");

  ok(await(set_gateway_session_id_row(store, "c", "sess-3")));
  EXPECT_EQ(ok(await(query_gateway_session_id(store, "c"))), "sess-3");
  add_conversation("plain");
  EXPECT_EQ(ok(await(query_gateway_session_id(store, "plain"))), std::nullopt);
  // An unknown conversation answers the same as one without a session id, so this call can't tell
  // the two apart.
  EXPECT_EQ(ok(await(query_gateway_session_id(store, "unknown"))), std::nullopt);
}

// The queue row cannot be written: the change must not be stored either.
TEST_F(Operations, AFailingQueueInsertRollsTheChangeBack) {
  // The setup has to come before the trigger, since both of these calls write to the queue
  // themselves.
  add_conversation("c");
  ok(await(insert_message(store, message("c", 1))));
  // RAISE(ABORT) undoes just the failing statement in SQLite. The conversation or message write
  // made earlier in the same operation goes away only if the whole transaction is rolled back,
  // which is what the snapshots check.
  exec("CREATE TRIGGER no_queue BEFORE INSERT ON sync_queue BEGIN SELECT RAISE(ABORT, 'queue is shut'); END;");
  // Selecting all columns also catches side effects such as a raised message count or a changed
  // update time.
  const Rows before_conv = query("SELECT * FROM conversations");
  const Rows before_msgs = query("SELECT * FROM messages");
  const Rows before_queue = queue();

  std::vector<VoidResult> results;
  results.push_back(await(rename_conversation_row(store, "c", "New")));
  results.push_back(await(pin_conversation_row(store, "c", true)));
  results.push_back(await(upsert_conversation_row(store, ConversationMeta{"c", "X", 5, 5, true, 9, true, {}})));
  results.push_back(await(insert_message(store, message("c", 2))));
  results.push_back(await(delete_conversation_row(store, "c")));
  for (const auto& r : results) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "storage error: queue is shut");
  }
  EXPECT_EQ(query("SELECT * FROM conversations"), before_conv);
  EXPECT_EQ(query("SELECT * FROM messages"), before_msgs);
  EXPECT_EQ(queue(), before_queue);
}

TEST_F(Operations, PagesAreTheMessagesJustBelowBeforeOldestFirst) {
  add_conversation("c");
  add_conversation("other");
  add_messages("c", 10);
  // These repeat seqs 1 to 3 in a second conversation. If a page ignored the conversation, the
  // case {3, 50} would return 1 and 2 twice.
  add_messages("other", 3);
  struct Case {
    std::int64_t before;
    std::uint32_t limit;
    std::vector<std::uint64_t> seqs;
  };
  // `before` is exclusive and the limit counts down from it, yet the result is ascending. For {8,
  // 3} the candidates are 1 to 7, the three highest are 7, 6 and 5, and the page is 5, 6, 7. The
  // largest int64 therefore asks for the newest page.
  const std::vector<Case> cases{
      {11, 3, {8, 9, 10}},
      {8, 3, {5, 6, 7}},
      {1, 3, {}},
      {11, 0, {}},
      {std::numeric_limits<std::int64_t>::max(), 2, {9, 10}},
      {3, 50, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "before " << c.before << " limit " << c.limit);
    EXPECT_EQ(page("c", c.before, c.limit), c.seqs);
  }
  EXPECT_EQ(ok(await(list_messages(store, "c"))).size(), 10u);
  EXPECT_EQ(ok(await(max_seq(store, "c"))), 10);
  EXPECT_EQ(ok(await(max_seq(store, "unknown"))), 0);
  add_conversation("empty");
  EXPECT_EQ(ok(await(max_seq(store, "empty"))), 0);
}

TEST_F(Operations, InsertCountsAndNeverMovesTheTimeBack) {
  add_conversation("c", 5000);
  // The message is older than the conversation's 5000, so the count rises while the update time
  // stays. The next one, at 6000, moves both.
  ok(await(insert_message(store, message("c", 1, 4000))));
  auto meta = ok(await(conversation_by_id(store, "c")));
  EXPECT_EQ(meta->message_count, 1u);
  EXPECT_EQ(meta->updated_at_ms, 5000);
  ok(await(insert_message(store, message("c", 2, 6000))));
  meta = ok(await(conversation_by_id(store, "c")));
  EXPECT_EQ(meta->message_count, 2u);
  EXPECT_EQ(meta->updated_at_ms, 6000);

  // Filtering by kind leaves out the row queued when the conversation was added.
  Rows appended = query("SELECT payload_json FROM sync_queue WHERE kind = 'append_msg' ORDER BY id");
  ASSERT_EQ(appended.size(), 2u);
  EXPECT_TRUE(appended[0].starts_with(R"({"id":"c-m1",)")) << appended[0];
}

// Appends from several threads at once, to one conversation that already holds messages (one
// seq twice among them, as files of earlier versions may): every new message takes its own seq,
// above all of them.
TEST_F(Operations, AppendsFromManyThreadsNeverShareASeq) {
  add_conversation("c");
  add_messages("c", 2);
  // insert_message accepts a repeated seq as long as the id is new. The conversation now holds
  // three messages while its highest seq is still 2.
  ok(await(insert_message(store, message("c", 2, 1000, "c-again"))));
  constexpr int kThreads = 6;
  constexpr int kEach = 15;
  // The outer vector has its full size before the threads start, and each thread appends to its
  // own element, so no lock is needed here.
  std::vector<std::vector<Message>> stored(kThreads);
  {
    // jthread joins on destruction, so closing this block guarantees that `stored` is complete
    // before it is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          // The seq of 0 is a placeholder; insert_next_message picks the real one and returns it
          // in the stored message.
          Message m = message("c", 0, 1000, "c-" + std::to_string(t) + "-" + std::to_string(i));
          stored[t].push_back(ok(await(insert_next_message(store, std::move(m)))));
        }
      });
  }
  std::set<std::uint64_t> seqs;
  for (const auto& batch : stored)
    for (const Message& m : batch) seqs.insert(m.seq);
  constexpr std::size_t kAppended = kThreads * kEach;
  EXPECT_EQ(seqs.size(), kAppended) << "two appends took the same seq";
  // 6 times 15 gives 90 distinct seqs. With 3 as the lowest and 92 as the highest, there can be no
  // gap between them either.
  EXPECT_EQ(*seqs.begin(), 3u);
  EXPECT_EQ(*seqs.rbegin(), 2u + kAppended);
  // What the appends answered is what the file holds.
  EXPECT_EQ(query("SELECT COUNT(DISTINCT seq) FROM messages WHERE conversation_id = 'c' AND seq > 2"),
            Rows{std::to_string(kAppended)});
  EXPECT_EQ(ok(await(conversation_by_id(store, "c")))->message_count, 3u + kAppended);
}

TEST_F(Operations, RefusedInsertsStoreNothing) {
  add_conversation("c");
  ok(await(insert_message(store, message("c", 1))));
  // UNION ALL keeps equal counts as separate rows. Here they are 1 message, 2 queue rows and a
  // message count of 1; a plain UNION would merge the two ones.
  const Rows before = query("SELECT count(*) FROM messages UNION ALL SELECT count(*) FROM sync_queue "
                            "UNION ALL SELECT message_count FROM conversations");
  auto unknown = await(insert_message(store, message("nowhere", 1)));
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().display().starts_with("storage error: FOREIGN KEY")) << unknown.error();
  // The seq is free and only the id "c-m1" is taken, so the clash is on the id.
  auto duplicate = await(insert_message(store, message("c", 2, 1000, "c-m1")));
  ASSERT_FALSE(duplicate);
  EXPECT_TRUE(duplicate.error().is<CoreError::Storage>());
  // One more than the largest int64 still fits the unsigned field but not SQLite's signed 64-bit
  // integer.
  auto huge = message("c", static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1);
  EXPECT_FALSE(await(insert_message(store, huge)));
  EXPECT_EQ(query("SELECT count(*) FROM messages UNION ALL SELECT count(*) FROM sync_queue "
                  "UNION ALL SELECT message_count FROM conversations"),
            before);
}

TEST_F(Operations, RemovingAMessageTakesItsWaitingAppendAndOnlyThat) {
  add_conversation("c");
  add_conversation("d");
  // Ids with pattern characters and case differences: none may take another message's row.
  for (const char* id : {"a%", "A_b", "a_b", "abc"}) ok(await(insert_message(store, message("c", 1, 1000, id))));
  ok(await(insert_message(store, message("d", 1, 1000, "d1"))));

  // Read as a LIKE pattern, "a%" would also match "a_b" and "abc", and SQLite's LIKE ignores ASCII
  // case, so "A_b" too. The ids must be compared exactly.
  ok(await(remove_message(store, "c", "a%")));
  ok(await(remove_message(store, "c", "a_b")));
  ok(await(remove_message(store, "c", "d1")));  // another conversation's message: nothing happens
  EXPECT_EQ(query("SELECT id FROM messages ORDER BY id"), (Rows{"A_b", "abc", "d1"}));
  EXPECT_EQ(query("SELECT json_extract(payload_json, '$.id') FROM sync_queue WHERE kind = 'append_msg' ORDER BY id"),
            (Rows{"A_b", "abc", "d1"}));
  // "c" drops from four messages to two. "d" keeps its one, since the call that named "d1" under
  // "c" must not lower either count.
  EXPECT_EQ(query("SELECT message_count FROM conversations ORDER BY id"), (Rows{"2", "1"}));

  // The count never goes below zero, and removing what is not there changes nothing.
  exec("UPDATE conversations SET message_count = 0 WHERE id = 'c'");
  // The first call removes a message that exists while the count is already 0; the second finds no
  // such message. Both succeed.
  ok(await(remove_message(store, "c", "abc")));
  ok(await(remove_message(store, "c", "abc")));
  EXPECT_EQ(query("SELECT message_count FROM conversations WHERE id = 'c'"), Rows{"0"});
}

TEST_F(Operations, FillIdentityOnlyFillsWhatIsMissing) {
  add_conversation("c");
  struct Case {
    const char* stored;  // SQL literal
    std::optional<std::string_view> given;
    const char* result;
  };
  // An empty string counts as missing just like NULL, a value already there wins over the given
  // one, and giving nothing leaves NULL alone.
  const std::vector<Case> cases{
      {"NULL", "e-new", "e-new"},
      {"''", "e-new", "e-new"},
      {"'e-old'", "e-new", "e-old"},
      {"NULL", std::nullopt, "NULL"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string id = "m" + std::to_string(++n);
    ok(await(insert_message(store, message("c", static_cast<std::uint64_t>(n), 1000, id))));
    // Raw SQL sets the exact starting state. The `stored` literal is pasted in unquoted, so it
    // brings its own quotes or is the keyword NULL.
    exec("UPDATE messages SET gateway_entry_id = " + std::string(c.stored) + ", idempotency_key = 'k' WHERE id = '" +
         id + "'");
    // No idempotency key is given, so the stored 'k' has to survive in each case.
    ok(await(fill_message_identity_row(store, id, c.given, std::nullopt)));
    EXPECT_EQ(query("SELECT ifnull(gateway_entry_id, 'NULL'), idempotency_key FROM messages WHERE id = '" + id + "'"),
              Rows{std::string(c.result) + "|k"});
  }
  // An unknown message id is a success that changes nothing, not an error.
  ok(await(fill_message_identity_row(store, "unknown", "e", "k")));
}

TEST_F(Operations, QueueCountIncludesGivenUpRows) {
  EXPECT_EQ(ok(await(count_sync_queue(store))), 0);
  add_conversation("c");
  ok(await(rename_conversation_row(store, "c", "x")));
  exec("UPDATE sync_queue SET attempts = 8 WHERE kind = 'rename_conv'");
  // The two rows are the upsert from adding the conversation and the rename; a raised attempts
  // value doesn't take a row out of the count.
  EXPECT_EQ(ok(await(count_sync_queue(store))), 2);
}

}  // namespace
}  // namespace vel::conversation
