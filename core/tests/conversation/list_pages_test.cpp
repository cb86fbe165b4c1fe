/*
 * Reads the stored conversation list page by page through query_conversation_page and checks the
 * order, the key that leads to the next page and two change marks. Each page starts behind the key
 * returned by the page before it, and a page without a key ends the list. The tests share one set
 * of eight rows, written by fill and expected in kOrder. The tests of the marks empty the table
 * and fill it again for each case, read a page, make one change and read again. One mark answers
 * whether the order may have changed between pages, the other whether anything was written at all.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "store_fixture.hpp"
#include "vel/conversation/list_pages.hpp"
#include "vel/conversation/messages.hpp"
#include "vel/conversation/schema.hpp"
#include "vel/conversation/sqlite.hpp"

namespace vel::conversation {
namespace {

using test::ok;

struct ListPages : test::StoreTest {
  // Goes through the store's own upsert, and ok turns a failed write into an exception, so a test
  // cannot carry on with a row missing.
  void add(const std::string& id, std::int64_t updated, bool pinned = false) {
    ok(await(upsert_conversation_row(store, ConversationMeta{id, "T " + id, updated, 1, pinned, 0, false, {}})));
  }
  // Eight conversations: two pinned, and three that share one time, so the id orders them.
  void fill() {
    add("p-old", 100, true);
    add("p-new", 900, true);
    // Added as b, a, c so that insertion order cannot be mistaken for the order by id.
    for (const char* id : {"tie-b", "tie-a", "tie-c"}) add(id, 500);
    add("newest", 800);
    add("older", 200);
    add("oldest", 50);
  }
  // No key means the start of the list. A failed query throws here, so the tests see only real
  // pages.
  ConversationPage page(std::optional<ListCursor> after, std::uint32_t limit) {
    return ok(await(query_conversation_page(store, std::move(after), limit)));
  }
  static std::vector<std::string> ids(const ConversationPage& p) {
    std::vector<std::string> out;
    for (const auto& c : p.conversations) out.push_back(c.id);
    return out;
  }
};

// Pinned rows come first, then the newest time, then the smaller id. So p-old with time 100 stands
// before newest with 800, and the three rows at 500 follow as a, b, c.
const std::vector<std::string> kOrder{"p-new", "p-old", "newest", "tie-a", "tie-b", "tie-c", "older", "oldest"};

// Whatever the page size, the pages together are the list once, in its order, and only the
// last page has no next key.
TEST_F(ListPages, PagesTogetherAreTheWholeListInOrder) {
  fill();
  // Sizes 1 and 4 end a page between rows of equal time, where the key's id must decide the next
  // row. Sizes 4 and 8 divide the eight rows exactly, where a needless empty page could show up,
  // and 100 is more than there are.
  for (std::uint32_t limit : {1u, 3u, 4u, 7u, 8u, 100u}) {
    SCOPED_TRACE(limit);
    std::vector<std::string> all;
    std::optional<ListCursor> after;
    std::size_t pages = 0;
    do {
      const ConversationPage p = page(after, limit);
      ++pages;
      ASSERT_LE(p.conversations.size(), limit);
      for (auto& id : ids(p)) all.push_back(id);
      if (p.next) {
        EXPECT_EQ(p.conversations.size(), limit);
        EXPECT_EQ(p.next->id, p.conversations.back().id);
      }
      after = p.next;
    } while (after && pages < 20);
    EXPECT_EQ(all, kOrder);
    // Division rounded up: 8 rows at limit 3 give 10 / 3 = 3 pages, and at limit 8 they give 15 /
    // 8 = 1.
    EXPECT_EQ(pages, (kOrder.size() + limit - 1) / limit) << "no empty page at the end";
  }
}

TEST_F(ListPages, AnEmptyStoreIsOneEmptyPageAndLimitZeroKeepsTheKey) {
  const ConversationPage empty = page(std::nullopt, 50);
  EXPECT_TRUE(empty.conversations.empty());
  EXPECT_FALSE(empty.next);

  fill();
  // The sort values of the row "newest" in list order: pinned, time, id.
  const ListCursor key{false, 800, "newest"};
  const ConversationPage none = page(key, 0);
  EXPECT_TRUE(none.conversations.empty());
  // With no rows to take a new key from, the given key comes back, so the reader keeps its place
  // instead of seeing the end of the list.
  EXPECT_EQ(none.next, key);
  EXPECT_EQ(ids(page(key, 2)), (std::vector<std::string>{"tie-a", "tie-b"}));
}

// A change made between two pages that moves, adds or removes a row changes the mark; one
// that leaves the order alone does not, and the pages then hold every row once.
TEST_F(ListPages, TheMarkChangesWhenTheOrderCanHaveChangedUnderAReader) {
  struct Case {
    // Takes the fixture as an argument because the table is built without capturing the running
    // test.
    const char* what;
    std::function<void(ListPages&)> change;
    bool changes_mark;
  };
  const std::vector<Case> cases{
      {"nothing", [](ListPages&) {}, false},
      {"archived (the order stays)", [](ListPages& t) { ok(t.await(archive_conversation_row(t.store, "oldest", true))); },
       false},
      {"a later row renamed, so it is the newest",
       [](ListPages& t) { ok(t.await(rename_conversation_row(t.store, "older", "Now"))); }, true},
      {"a later row pinned", [](ListPages& t) { ok(t.await(pin_conversation_row(t.store, "oldest", true))); }, true},
      {"a row read already deleted",
       [](ListPages& t) { ok(t.await(delete_conversation_row(t.store, "p-new"))); }, true},
      {"a conversation created", [](ListPages& t) { t.add("fresh", 1000); }, true},
      {"a message stored in a later row",
       [](ListPages& t) {
         ok(t.await(insert_next_message(
             t.store, Message{"m1", "oldest", MessageRole::User, "hi", {}, {}, {}, {}, {}, 5000, 0})));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows added, renamed or pinned by the previous case would otherwise remain; fill alone could
    // not remove "fresh".
    exec("DELETE FROM conversations");
    fill();
    // Three rows put the key at "newest" and leave five unread. A row created at time 1000 then
    // lands before the key, where the next page would not show it; the mark is what tells the
    // reader.
    const ConversationPage first = page(std::nullopt, 3);
    c.change(*this);
    ConversationPage rest = page(first.next, 100);
    EXPECT_EQ(first.mark != rest.mark, c.changes_mark);
    if (!c.changes_mark) {
      std::vector<std::string> all = ids(first);
      for (auto& id : ids(rest)) all.push_back(id);
      EXPECT_EQ(all, kOrder);
    }
  }
}

// The write mark moves with every write, including those that leave the list's mark alone, and
// with a commit made through another connection; reads leave it where it was.
TEST_F(ListPages, TheWriteMarkMovesWithEveryWriteAndOnlyThen) {
  struct Case {
    const char* what;
    std::function<void(ListPages&)> change;
    bool moves;
  };
  const std::vector<Case> cases{
      {"nothing", [](ListPages&) {}, false},
      {"the pages read again",
       [](ListPages& t) {
         t.page(std::nullopt, 100);
         t.page(std::nullopt, 0);
       },
       false},
      {"archived", [](ListPages& t) { ok(t.await(archive_conversation_row(t.store, "oldest", true))); }, true},
      {"renamed", [](ListPages& t) { ok(t.await(rename_conversation_row(t.store, "older", "Now"))); }, true},
      {"a message stored",
       [](ListPages& t) {
         ok(t.await(insert_next_message(
             t.store, Message{"m1", "oldest", MessageRole::User, "hi", {}, {}, {}, {}, {}, 5000, 0})));
       },
       true},
      {"another connection commits",
       [](ListPages& t) {
         // A second connection to the same file, closed when the lambda returns. The new title
         // leaves the order alone and bypasses the store, so the write mark has to notice the
         // commit itself.
         auto other = ok(sqlite::Database::open(t.dir.path() / kDatabaseFileName));
         ok(other.exec("UPDATE conversations SET title = 'elsewhere' WHERE id = 'tie-a'"));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM conversations");
    fill();
    // Limit 0 fetches the marks without any rows.
    const std::string before = page(std::nullopt, 0).changes;
    EXPECT_FALSE(before.empty());
    c.change(*this);
    // The value is compared only for being equal or different; nothing here relies on its form or
    // on it growing.
    EXPECT_EQ(page(std::nullopt, 0).changes != before, c.moves);
  }
}

}  // namespace
}  // namespace vel::conversation
