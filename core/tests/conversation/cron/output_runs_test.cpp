/*
 * Imports finished cron runs into the store and checks the rows, conversations and messages that
 * result. An import records each unknown run key, appends a message when the run carries one, and
 * keeps title and task name in step; later passes withdraw messages that only say there is no
 * reply, look up a job's latest result and list the records to synchronise. The tests build runs
 * with two small helpers and read the tables back as text. Several depend on an import or save
 * being one transaction, so that a failure in a later row also undoes the earlier ones.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <functional>

#include "cron_test_support.hpp"
#include "vel/conversation/messages.hpp"

namespace vel::conversation {
namespace {

using test::await;
using test::CronStore;
using test::CronStoreTest;
using test::kMain;
using test::ok;
using test::outcome;
using test::Rows;

// Five characters of three UTF-8 bytes each. The size check of 15 further down confirms that the
// compiler encoded the escapes as UTF-8, which the comparison with stored titles relies on.
const std::string kTitle = "\u5b9a\u65f6\u4efb\u52a1\uff5c";  // the generated title's prefix

// A run of job-1 into c1 that carries a message.
CronRunImport message_run(std::string key, std::string message_id, std::string content, std::int64_t at,
                          std::string conversation = "c1", std::string task = "Daily") {
  // Effective time and message time are both the given time and processing comes one millisecond
  // later, so a run at 1000 is stored with 1000 and 1001. The job id stays job-1 whatever the
  // conversation, which is why later rows pair job-1 with conversations "a" and "b".
  return CronRunImport{std::move(key), "job-1", std::move(conversation), std::move(task), std::move(message_id),
                       std::move(content), at, at, at + 1, false};
}
// Message id and content are both absent and the last flag marks the run as skipped, so it is
// recorded without touching a conversation.
CronRunImport skipped_run(std::string key, std::int64_t at, std::string conversation = "c1") {
  return CronRunImport{std::move(key), "job-1", std::move(conversation), "Daily", std::nullopt, std::nullopt,
                       at, at, at + 1, true};
}

struct CronRuns : CronStoreTest {};

TEST_F(CronRuns, ImportRecordsEachRunOnceAndAppendsItsMessage) {
  add_job("c1", "job-1", 10);
  // Neither skipped nor carrying a message: such a run is stored as imported with a NULL message
  // id, which sets it apart from a skipped one.
  CronRunImport elsewhere{"r3", "job-1", "c1", "Daily", std::nullopt, std::nullopt, 1500, 1500, 1501, false};
  EXPECT_EQ(import({message_run("r1", "m1", "first", 1000), skipped_run("r2", 1200), elsewhere}),
            "[r1|kept|m1, r2|skipped|NULL, r3|kept|NULL]");
  // The already recorded run is passed over without an outcome; the new one comes next in seq.
  EXPECT_EQ(import({message_run("r1", "m1", "first", 1000), message_run("r4", "m4", "second", 2000)}),
            "[r4|kept|m4]");

  EXPECT_EQ(runs_table(), (Rows{"r1|job-1|c1|1000|imported|m1|1001", "r2|job-1|c1|1200|skipped|NULL|1201",
                                "r3|job-1|c1|1500|imported|NULL|1501", "r4|job-1|c1|2000|imported|m4|2001"}));
  // Four runs are recorded but the count is 2, because only r1 and r4 brought a message. Creation
  // stays at the first message's time while the update time moves to 2000.
  EXPECT_EQ(conversations_table(), (Rows{"c1|" + kTitle + "Daily|1000|2000|2"}));
  // The sequence goes from 1 to 2: neither the repeated r1 nor the runs without a message use up a
  // number.
  EXPECT_EQ(messages_table(), (Rows{"m1|c1|assistant|first|1000|1", "m4|c1|assistant|second|2000|2"}));
  EXPECT_EQ(queue(), Rows{});  // the runs exist on the gateway already: nothing to replay
  EXPECT_EQ(kTitle.size(), 15u);
}

// No output record is added here, so the test also shows that skipped runs are recorded for a job
// the store has no record of.
TEST_F(CronRuns, ImportChecksKnownKeysInChunksAndKeepsInputOrder) {
  std::vector<CronRunImport> runs;
  // Adding 1000 keeps each key at four digits, k1000 to k1900.
  for (int i = 0; i < 901; ++i) runs.push_back(skipped_run("k" + std::to_string(1000 + i), i));
  // Known keys in both chunks: the first run of each and the very last one.
  EXPECT_EQ(import({runs[0], runs[900]}), "[k1000|skipped|NULL, k1900|skipped|NULL]");
  // Two of the 901 keys are already known, which leaves 899 outcomes.
  auto outcomes = ok(await(import_cron_runs(store, runs)));
  // ASSERT, because the loop below indexes both vectors and relies on this size.
  ASSERT_EQ(outcomes.size(), 899u);
  // The offset of one comes from the known first run: outcome 0 belongs to runs[1] and outcome 898
  // to runs[899].
  for (std::size_t i = 0; i < outcomes.size(); ++i) ASSERT_EQ(outcomes[i].run_key, runs[i + 1].run_key);
  EXPECT_EQ(query("SELECT COUNT(*) FROM cron_output_runs"), Rows{"901"});
  EXPECT_EQ(import(runs), "[]");
  // Skipped runs never create their conversation.
  EXPECT_EQ(conversations_table(), Rows{});
}

// The setup prepares the store, then one run at 5000 is imported and three tables are compared.
// The setup imports happen at 1000, so creation and update times show whether a conversation was
// kept or made anew.
struct TitleCase {
  std::string name;
  std::function<void(CronStore&)> setup;
  // The task name carried by the imported run; it may differ from the one the job record holds.
  std::string run_task;
  Rows conversations;  // id|title|created|updated|count afterwards
  Rows messages;
  Rows jobs;
};

// Two things are followed separately: the job record takes the run's task name whenever there is a
// record, while the conversation's title changes only if it is still the generated one. With
// "Nightly" arriving, a generated "Daily" title is replaced but 'Mine' stays, and the record reads
// "Nightly" in both cases.
TEST_F(CronRuns, TitleFollowsTheTaskOnlyWhileItIsTheGeneratedOne) {
  const std::vector<TitleCase> cases{
      {"first message creates the conversation",
       [](CronStore& t) { t.add_job("c1", "job-1", 10); },
       "Daily",
       {"c1|" + kTitle + "Daily|5000|5000|1"},
       {"m-new|c1|assistant|result|5000|1"},
       {"c1|job-1|Daily|10|NULL"}},
      {"renamed job retitles a generated title",
       [](CronStore& t) {
         t.add_job("c1", "job-1", 10);
         // Creates the conversation with its generated title, so that the run under test meets an
         // existing one.
         EXPECT_EQ(t.import({message_run("r0", "m0", "old", 1000)}), "[r0|kept|m0]");
       },
       "Nightly",
       {"c1|" + kTitle + "Nightly|1000|5000|2"},
       {"m0|c1|assistant|old|1000|1", "m-new|c1|assistant|result|5000|2"},
       {"c1|job-1|Nightly|10|NULL"}},
      {"a title the user chose stays; the record still takes the new name",
       [](CronStore& t) {
         t.add_job("c1", "job-1", 10);
         EXPECT_EQ(t.import({message_run("r0", "m0", "old", 1000)}), "[r0|kept|m0]");
         // Changes the title alone; the job record still says "Daily", as it would after a user's
         // rename.
         t.exec("UPDATE conversations SET title = 'Mine' WHERE id = 'c1'");
       },
       "Nightly",
       {"c1|Mine|1000|5000|2"},
       {"m0|c1|assistant|old|1000|1", "m-new|c1|assistant|result|5000|2"},
       {"c1|job-1|Nightly|10|NULL"}},
      {"a deleted conversation comes back under the run's task name",
       [](CronStore& t) {
         t.add_job("c1", "job-1", 10, "Old name");
         EXPECT_EQ(t.import({message_run("r0", "m0", "old", 1000)}), "[r0|kept|m0]");
         // The messages go with the conversation but the job record stays. The next run therefore
         // starts a new conversation with creation time 5000 and sequence 1.
         ok(await(delete_conversation_row(t.store, "c1")));
       },
       "Daily",
       {"c1|" + kTitle + "Daily|5000|5000|1"},
       {"m-new|c1|assistant|result|5000|1"},
       {"c1|job-1|Daily|10|NULL"}},
      {"a run without an output record changes no record",
       [](CronStore&) {},
       "Daily",
       {"c1|" + kTitle + "Daily|5000|5000|1"},
       {"m-new|c1|assistant|result|5000|1"},
       {}},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.name);
    CronStore t;  // a fresh store per case
    c.setup(t);
    EXPECT_EQ(t.import({message_run("r-new", "m-new", "result", 5000, "c1", c.run_task)}), "[r-new|kept|m-new]");
    EXPECT_EQ(t.conversations_table(), c.conversations);
    EXPECT_EQ(t.messages_table(), c.messages);
    EXPECT_EQ(t.jobs_table(), c.jobs);
  }
}

// Each case lets its first run succeed and its second one fail, so there is work to undo: a new
// title and task name in the first, a new conversation in the second. The repeated key r1 is an
// error because both copies are new within the same call; a key recorded by an earlier import
// would have been passed over.
TEST_F(CronRuns, AFailingRunRollsBackTheWholeImport) {
  add_job("c1", "job-1", 10);
  EXPECT_EQ(import({message_run("r0", "m0", "kept", 500)}), "[r0|kept|m0]");
  // Taken after one successful import, so the comparison also covers rows that a rollback has to
  // leave in place.
  const Rows before = snapshot();
  const std::vector<std::pair<std::string, std::vector<CronRunImport>>> cases{
      {"storage: UNIQUE constraint failed: cron_output_runs.run_key",
       {message_run("r1", "m1", "a", 1000, "c1", "Renamed"), message_run("r1", "m2", "b", 2000)}},
      {"storage: UNIQUE constraint failed: messages.id",
       {message_run("r2", "m2", "a", 1000, "c-new"), message_run("r3", "m0", "b", 2000, "c1", "Renamed")}},
  };
  for (const auto& [expected, runs] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(import(runs), expected);
    EXPECT_EQ(snapshot(), before);  // no conversation, message, title, task name or run row
  }
}

TEST_F(CronRuns, NoReplyMessagesAreWithdrawn) {
  struct Content {
    std::string text;
    bool withdrawn;
  };
  // The text must consist of the marker alone, in any letter case, once surrounding white space is
  // removed, including the ideographic and the no-break space. A full stop, a space in place of
  // the underscore, a repetition or an empty text keeps the message.
  const std::vector<Content> contents{
      {" no_reply \n", true},
      {"\u3000NO_REPLY\u00a0", true},
      {"No_Reply", true},
      {"NO_REPLY.", false},
      {"NO REPLY", false},
      {"NO_REPLY NO_REPLY", false},
      {"", false},
  };
  add_job("c1", "job-1", 10);
  std::vector<CronRunImport> runs;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const std::string n = std::to_string(i);
    // The index is used in the run key, the message id and the time, so a row can be matched to
    // its content: entry 2 becomes r2 and m2 at 1002.
    runs.push_back(message_run("r" + n, "m" + n, contents[i].text, 1000 + static_cast<std::int64_t>(i)));
  }
  ok(await(import_cron_runs(store, runs)));

  const SkippedRunMessages got = ok(await(skip_no_reply_run_messages(store)));
  EXPECT_EQ(got.conversation_ids, std::vector<std::string>{"c1"});
  EXPECT_EQ(got.message_ids, (std::vector<std::string>{"m0", "m1", "m2"}));
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const std::string n = std::to_string(i);
    SCOPED_TRACE("content \"" + contents[i].text + "\"");
    // The pure text check and the stored result are tested against the same flag, so the two
    // cannot drift apart unnoticed.
    EXPECT_EQ(is_no_reply_text(contents[i].text), contents[i].withdrawn);
    EXPECT_EQ(query("SELECT COUNT(*) FROM messages WHERE id = 'm" + n + "'"), Rows{contents[i].withdrawn ? "0" : "1"});
    // A withdrawn run keeps its row, since its key must stay known or the next import would bring
    // the message back. It becomes skipped and loses its message id.
    EXPECT_EQ(query("SELECT disposition, message_id FROM cron_output_runs WHERE run_key = 'r" + n + "'"),
              Rows{contents[i].withdrawn ? "skipped|NULL" : "imported|m" + n});
  }
  // The newest messages (m4 to m6) remain, so the time is that of m6.
  EXPECT_EQ(conversations_table(), Rows{"c1|" + kTitle + "Daily|1000|1006|4"});
  // A second pass finds nothing, because the affected runs no longer count as imported.
  EXPECT_EQ(ok(await(skip_no_reply_run_messages(store))), SkippedRunMessages{});
}

TEST_F(CronRuns, WithdrawalRecountsEachConversationAndSortsByBytes) {
  // Added in the order b, a, so the sorted result cannot come from insertion order.
  add_job("b", "job-b", 10);
  add_job("a", "job-a", 10);
  // "a": an imported text, a newer marker and the user's own "NO_REPLY" in between; "b": only a
  // marker, in a conversation created before it.
  EXPECT_EQ(import({message_run("ra1", "a-hello", "hello", 3000, "a"), message_run("ra2", "z-a", "NO_REPLY", 4500, "a")}),
            "[ra1|kept|a-hello, ra2|kept|z-a]");
  // Takes sequence 3 because the two imports used 1 and 2. Its time of 3200 is older than the
  // conversation's 4500, and the update time does not move back.
  ok(await(insert_message(store, Message{"u1", "a", MessageRole::User, "NO_REPLY", {}, {}, {}, {}, {}, 3200, 3})));
  // Exists before the import with a title of its own, which the import leaves alone.
  ok(await(upsert_conversation_row(store, ConversationMeta{"b", "B", 4000, 4000, false, 0, false, {}})));
  EXPECT_EQ(import({message_run("rb", "m-b", "no_reply", 5000, "b")}), "[rb|kept|m-b]");
  EXPECT_EQ(conversations_table(), (Rows{"a|" + kTitle + "Daily|3000|4500|3", "b|B|4000|5000|1"}));

  const SkippedRunMessages got = ok(await(skip_no_reply_run_messages(store)));
  EXPECT_EQ(got.conversation_ids, (std::vector<std::string>{"a", "b"}));
  // The two lists are sorted independently: "m-b" comes first here although it belongs to the
  // second conversation.
  EXPECT_EQ(got.message_ids, (std::vector<std::string>{"m-b", "z-a"}));
  // The user's message is no run result and stays. The time falls back to the newest message
  // left, never below the conversation's creation.
  EXPECT_EQ(messages_table(), (Rows{"a-hello|a|assistant|hello|3000|1", "u1|a|user|NO_REPLY|3200|3"}));
  EXPECT_EQ(conversations_table(), (Rows{"a|" + kTitle + "Daily|3000|3200|2", "b|B|4000|4000|0"}));
  EXPECT_EQ(runs_table(), (Rows{"ra1|job-1|a|3000|imported|a-hello|3001", "ra2|job-1|a|4500|skipped|NULL|4501",
                                "rb|job-1|b|5000|skipped|NULL|5001"}));
}

TEST_F(CronRuns, LatestResultIsTheNewestImportedRunWhileItsMessageExists) {
  add_job("c1", "job-1", 10);
  // The message time is set five milliseconds after the run, so the expected 305 proves that the
  // lookup returns the message's time and not the run's 300.
  auto run = [](std::string key, std::string message, std::int64_t effective, std::int64_t processed) {
    CronRunImport r = message_run(std::move(key), std::move(message), "text", effective);
    r.message_created_at_ms = effective + 5;
    r.processed_at_ms = processed;
    return r;
  };
  CronRunImport newer_skip = skipped_run("r9", 9000);
  // Given out of order on purpose. r0 has the latest processing time but loses on its effective
  // time of 200; among the three at 300, r3 was processed earlier, and r4 beats r2 by key alone.
  ok(await(import_cron_runs(store, {run("r1", "m1", 100, 1), run("r3", "m3", 300, 1), run("r4", "m4", 300, 2),
                                    run("r2", "m2", 300, 2), run("r0", "m0", 200, 9), newer_skip})));
  auto latest = [&](const std::string& job) -> std::string {
    auto r = ok(await(latest_imported_run(store, job)));
    if (!r) return "none";
    return r->job_id + "|" + r->message_id + "|" + r->content + "|" + std::to_string(r->effective_run_at_ms) + "|" +
           std::to_string(r->created_at_ms);
  };
  // Newest effective time, then newest processing, then the highest key; skipped runs never count.
  EXPECT_EQ(latest("job-1"), "job-1|m4|text|300|305");
  EXPECT_EQ(latest("job-2"), "none");
  // Its message deleted, the newest run yields nothing rather than an older result.
  ok(await(remove_message(store, "c1", "m4")));
  // m2 and m3 still exist, so "none" shows that the run is chosen first and its message looked up
  // afterwards.
  EXPECT_EQ(latest("job-1"), "none");
}

TEST_F(CronRuns, SyncListKeepsRetiredRecordsForOneDayAfterNow) {
  constexpr std::int64_t kHour = 3'600'000;
  // One hundred days are 8,640,000,000 ms, more than 32 bits hold; the 64-bit type of kHour keeps
  // the product in range.
  constexpr std::int64_t kNow = 100 * 24 * kHour;
  add_job("active", "job-active", 1);
  add_job("retired-23h", "job-23", 2);
  add_job("retired-25h", "job-25", 3);
  add_job("retired-24h", "job-24", 4);
  add_job("retiring", "job-retiring", 5);
  ok(await(insert_pending_output_job(store, "unbound", "Draft", kMain, 6)));
  const std::vector<std::pair<std::string, std::int64_t>> retired{
      {"job-23", kNow - 23 * kHour}, {"job-25", kNow - 25 * kHour}, {"job-24", kNow - 24 * kHour}};
  for (const auto& [job, at] : retired) {
    // Retirement takes two calls, and the time returned by the first has to be passed to the
    // second.
    ok(await(settle_output_retirement(store, job, ok(await(retire_output_job(store, job, at))), true)));
  }
  // Started but never completed, so the record is left out of the list although its time is only
  // an hour old.
  ok(await(retire_output_job(store, "job-retiring", kNow - kHour)));
  // Only this record gets a saved key; the active one shows newest=NULL, so a missing state does
  // not drop a record from the list.
  ok(await(save_output_sync_states(store, {{"retired-23h", "key-7"}}, 50)));

  // The day is counted once, from the time passed in.
  EXPECT_EQ(outcome(await(output_jobs_to_sync(store, kNow))),
            "[active|job-active|Daily|1|NULL|1|1|main|NULL|NULL|NULL newest=NULL, "
            "retired-23h|job-23|Daily|2|" + std::to_string(kNow - 23 * kHour) +
                "|1|2|main|NULL|NULL|NULL newest=key-7]");
}

// A save inserts or overwrites one row per conversation. An absent key is written as NULL over the
// old "k1" rather than ignored, and c2, which is not named in the second call, keeps both its key
// and its time.
TEST_F(CronRuns, SyncStatesAreUpsertedAndNeedTheirRecord) {
  add_job("c1", "job-1", 1);
  add_job("c2", "job-2", 2);
  ok(await(save_output_sync_states(store, {{"c1", "k1"}, {"c2", "k2"}}, 500)));
  ok(await(save_output_sync_states(store, {{"c1", std::nullopt}}, 600)));
  EXPECT_EQ(sync_state_table(), (Rows{"c1|NULL|600", "c2|k2|500"}));

  // A state without a record fails the whole save: the first row is not kept either.
  EXPECT_EQ(outcome(await(save_output_sync_states(store, {{"c2", "k3"}, {"ghost", "k"}}, 700))),
            "storage: FOREIGN KEY constraint failed");
  // "k3" for c2 was valid on its own, but it was in the same save as the refused row.
  EXPECT_EQ(sync_state_table(), (Rows{"c1|NULL|600", "c2|k2|500"}));

  // The state goes with its record.
  ok(await(insert_pending_output_job(store, "c3", "Draft", kMain, 3)));
  ok(await(save_output_sync_states(store, {{"c3", "k"}}, 800)));
  // No separate cleanup of the state is needed: deleting the record takes its row along.
  ok(await(delete_pending_output_job(store, "c3")));
  EXPECT_EQ(sync_state_table(), (Rows{"c1|NULL|600", "c2|k2|500"}));
}

}  // namespace
}  // namespace vel::conversation
