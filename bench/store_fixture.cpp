#include "store_fixture.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vel/client/uuid.hpp"
#include "vel/conversation/schema.hpp"
#include "vel/conversation/sqlite.hpp"

namespace vel::bench {
namespace {

using conversation::ConversationMeta;
using conversation::Message;
using conversation::MessageRole;
using nlohmann::ordered_json;

constexpr std::int64_t kFirstCreatedMs = 1'700'000'000'000;
constexpr std::int64_t kConversationSpacingMs = 10 * 60'000;
constexpr std::int64_t kMessageSpacingMs = 20'000;

constexpr std::array<std::string_view, 32> kWords = {
    "the",    "gateway", "agent",   "config",  "session", "retry",   "a",       "of",
    "token",  "model",   "output",  "we",      "should",  "check",   "log",     "file",
    "and",    "then",    "restart", "error",   "is",      "not",     "found",   "in",
    "schema", "cron",    "job",     "channel", "reply",   "with",    "context", "window"};

std::string words(std::mt19937_64& rng, std::size_t min_chars, std::size_t max_chars) {
  const std::size_t target = std::uniform_int_distribution<std::size_t>(min_chars, max_chars)(rng);
  std::string out;
  out.reserve(target + 16);
  while (out.size() < target) {
    if (!out.empty()) out += ' ';
    out += kWords[rng() % kWords.size()];
  }
  return out;
}

std::string_view word(std::mt19937_64& rng) { return kWords[rng() % kWords.size()]; }

// Words with inline marks now and then (bold, emphasis, code, a link, a bare web address, a
// home-folder path), at least `chars` long. The draws are sequenced one by one: the order in
// which a call's arguments are evaluated is the compiler's choice.
std::string inline_text(std::mt19937_64& rng, std::size_t chars) {
  std::string out;
  while (out.size() < chars) {
    if (!out.empty()) out += ' ';
    const auto kind = rng() % 24;
    const std::string_view a = word(rng);
    const std::string_view b = word(rng);
    switch (kind) {
      case 0: out += fmt::format("**{} {}**", a, b); break;
      case 1: out += fmt::format("_{}_", a); break;
      case 2: out += fmt::format("`{}_{}()`", a, b); break;
      case 3: out += fmt::format("[the {} notes](https://docs.example.com/{}/{})", a, a, b); break;
      case 4: out += fmt::format("https://example.com/{}?q={}", a, b); break;
      case 5: out += fmt::format("/home/velmora/.openclaw/{}/{}.log", a, b); break;
      default: out += a;
    }
  }
  return out;
}

// One block of a Markdown reply, without a blank line at either end.
std::string markdown_block(std::mt19937_64& rng) {
  std::string out;
  switch (rng() % 10) {
    case 0: {
      const std::size_t level = 1 + rng() % 3;
      out = std::string(level, '#') + ' ' + words(rng, 10, 40);
      break;
    }
    case 1: {  // bullets, some of them tasks, some nested one level
      const std::size_t items = 2 + rng() % 4;
      for (std::size_t i = 0; i < items; ++i) {
        if (i > 0) out += '\n';
        if (i > 0 && rng() % 5 == 0) out += "  ";
        out += "- ";
        const auto task = rng() % 6;
        if (task == 0) out += "[x] ";
        if (task == 1) out += "[ ] ";
        out += inline_text(rng, 15 + rng() % 50);
      }
      break;
    }
    case 2: {
      const std::size_t items = 2 + rng() % 4;
      for (std::size_t i = 1; i <= items; ++i) {
        if (i > 1) out += '\n';
        out += fmt::format("{}. ", i);
        out += inline_text(rng, 15 + rng() % 50);
      }
      break;
    }
    case 3: {  // a small table with one dash under each heading
      const std::string_view a = word(rng);
      const std::string_view b = word(rng);
      out = fmt::format("|{}|{}|\n|-|-|", a, b);
      const std::size_t rows = 1 + rng() % 3;
      for (std::size_t i = 0; i < rows; ++i) {
        const std::string_view cell = word(rng);
        out += fmt::format("\n|{}|{}|", cell, rng() % 1000);
      }
      break;
    }
    case 4: {
      static constexpr std::array<std::string_view, 4> kLanguages = {"", "bash", "json", "ts"};
      out = fmt::format("```{}\n", kLanguages[rng() % kLanguages.size()]);
      const std::size_t lines = 2 + rng() % 6;
      for (std::size_t i = 0; i < lines; ++i) {
        const std::string_view call = word(rng);
        const std::string_view arg = word(rng);
        out += fmt::format("{}{}({}, \"{}\");\n", i % 3 ? "  " : "", call, arg, words(rng, 5, 30));
      }
      out += "```";
      break;
    }
    case 5: {
      out = "> " + inline_text(rng, 30 + rng() % 60);
      out += "\n> " + inline_text(rng, 10 + rng() % 40);
      break;
    }
    default:
      out = inline_text(rng, 40 + rng() % 200);
  }
  return out;
}

constexpr std::string_view kInsertConversation =
    "INSERT INTO conversations (id, title, created_at_ms, updated_at_ms, pinned, message_count, archived, "
    "gateway_session_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

constexpr std::string_view kInsertMessage =
    "INSERT INTO messages (id, conversation_id, role, content, tool_calls_json, created_at_ms, seq, "
    "attachments_json, thinking, idempotency_key, gateway_entry_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

VoidResult write_conversation(sqlite::Database& db, const ConversationMeta& c) {
  auto stmt = db.cached(kInsertConversation);
  if (!stmt) return fail(stmt.error());
  if (auto r = (*stmt)->bind_all(c.id, c.title, c.created_at_ms, c.updated_at_ms, c.pinned, c.message_count,
                                 c.archived, c.gateway_session_id);
      !r)
    return r;
  return (*stmt)->run();
}

VoidResult write_message(sqlite::Database& db, const Message& m) {
  auto cols = conversation::message_columns(m);
  if (!cols) return fail(cols.error());
  auto stmt = db.cached(kInsertMessage);
  if (!stmt) return fail(stmt.error());
  if (auto r = (*stmt)->bind_all(m.id, m.conversation_id, conversation::role_name(m.role), m.content,
                                 cols->tool_calls_json, m.created_at_ms, cols->seq, cols->attachments_json,
                                 cols->thinking, cols->idempotency_key, cols->gateway_entry_id);
      !r)
    return r;
  return (*stmt)->run();
}

// Messages of conversation `index`: the big count for the first, an even share for the rest
// (the remainder going one each to the first of them).
std::size_t message_count_of(const FixtureShape& shape, std::size_t index) {
  if (index == 0) return shape.big_conversation_messages;
  const std::size_t others = shape.conversations - 1;
  const std::size_t rest = shape.messages - shape.big_conversation_messages;
  return rest / others + (index - 1 < rest % others ? 1 : 0);
}

// The conversations of one reply each (FixtureShape::single_replies), their last messages a
// step apart just before `head`, the first newest.
VoidResult fill_single_replies(sqlite::Database& db, const FixtureShape& shape, std::int64_t head,
                               std::mt19937_64& rng, std::vector<std::string>& ids) {
  for (std::size_t j = 0; j < shape.single_replies.size(); ++j) {
    ConversationMeta c;
    c.id = new_uuid_v4();
    c.title = fmt::format("one reply {}: {}", j + 1, words(rng, 12, 32));
    c.updated_at_ms = head - static_cast<std::int64_t>(j + 1) * kMessageSpacingMs;
    c.created_at_ms = c.updated_at_ms - 2 * kMessageSpacingMs;
    c.message_count = 2;
    c.pinned = true;
    const Message question = sample_message(rng, c.id, 1, c.updated_at_ms - kMessageSpacingMs);
    Message reply = sample_message(rng, c.id, 2, c.updated_at_ms);
    reply.content = shape.single_replies[j];
    reply.thinking.reset();
    reply.tool_calls.clear();
    if (auto r = write_conversation(db, c); !r) return r;
    if (auto r = write_message(db, question); !r) return r;
    if (auto r = write_message(db, reply); !r) return r;
    ids.push_back(std::move(c.id));
  }
  return {};
}

VoidResult fill(sqlite::Database& db, const FixtureShape& shape, std::vector<std::string>& ids) {
  std::mt19937_64 rng(20240611);
  auto tx = sqlite::Transaction::begin(db);
  if (!tx) return fail(tx.error());
  std::int64_t latest = 0;      // the last message of all
  std::int64_t big_latest = 0;  // the big conversation's last message
  for (std::size_t i = 0; i < shape.conversations; ++i) {
    ConversationMeta c;
    c.id = new_uuid_v4();
    c.title = words(rng, 12, 48);
    // The newest big conversation starts where the last of the others ends.
    const std::size_t slot = i == 0 && shape.big_is_newest ? shape.conversations + 1 : i;
    c.created_at_ms = kFirstCreatedMs + static_cast<std::int64_t>(slot) * kConversationSpacingMs;
    const std::size_t n = message_count_of(shape, i);
    c.message_count = static_cast<std::uint32_t>(n);
    c.updated_at_ms = c.created_at_ms + static_cast<std::int64_t>(n) * kMessageSpacingMs;
    c.pinned = i % 500 == 7 || (i == 0 && shape.big_is_newest);
    c.archived = i % 40 == 3;
    if (i % 2 == 0) c.gateway_session_id = new_uuid_v4();
    latest = std::max(latest, c.updated_at_ms);
    if (i == 0) big_latest = c.updated_at_ms;
    // The conversation row goes first: messages refer to it (foreign keys are on).
    if (auto r = write_conversation(db, c); !r) return r;
    for (std::size_t k = 1; k <= n; ++k) {
      const Message m = sample_message(rng, c.id, k, c.created_at_ms + static_cast<std::int64_t>(k) * kMessageSpacingMs,
                                       shape.markdown);
      if (auto r = write_message(db, m); !r) return r;
    }
    ids.push_back(std::move(c.id));
  }
  // Just before the big newest one, or after all of them.
  const std::int64_t head =
      shape.big_is_newest
          ? big_latest
          : latest + static_cast<std::int64_t>(shape.single_replies.size() + 1) * kMessageSpacingMs;
  if (auto r = fill_single_replies(db, shape, head, rng, ids); !r) return r;
  return tx->commit();
}

}  // namespace

Message sample_message(std::mt19937_64& rng, const std::string& conversation_id, std::uint64_t seq,
                       std::int64_t created_at_ms, bool markdown) {
  Message m;
  m.id = new_uuid_v4();
  m.conversation_id = conversation_id;
  m.seq = seq;
  m.created_at_ms = created_at_ms;
  if (seq % 2 == 1) {
    m.role = MessageRole::User;
    m.content = words(rng, 20, 300);
    m.idempotency_key = new_uuid_v4();
    if (rng() % 100 == 0)
      m.attachments.push_back(ordered_json{{"type", "image"}, {"mime_type", "image/png"}, {"name", "screen.png"}});
  } else {
    m.role = MessageRole::Assistant;
    m.content = markdown ? markdown_text(rng, 80, 900) : words(rng, 80, 900);
    m.gateway_entry_id = new_uuid_v4();
    if (rng() % 5 == 0) m.thinking = words(rng, 60, 400);
    if (rng() % 8 == 0) {
      m.tool_calls.push_back({.tool_name = "exec",
                              .input = ordered_json{{"command", "ls -la ~/.openclaw"}},
                              .output = ordered_json{{"exit_code", 0}, {"stdout", words(rng, 40, 200)}}});
    }
  }
  return m;
}

std::string markdown_text(std::mt19937_64& rng, std::size_t min_chars, std::size_t max_chars) {
  const std::size_t target = std::uniform_int_distribution<std::size_t>(min_chars, max_chars)(rng);
  std::string out = markdown_block(rng);
  while (out.size() < target) {
    // The block that would overshoot is kept when it ends nearer the length than the text ends
    // without it.
    const std::string block = markdown_block(rng);
    const std::size_t with = out.size() + 2 + block.size();
    if (with > target && with - target > target - out.size()) break;
    out += "\n\n";
    out += block;
  }
  return out;
}

std::string emphasis_runs(std::mt19937_64& rng, std::size_t chars) {
  static constexpr std::array<std::string_view, 6> kShort = {"a", "of", "is", "we", "log", "and"};
  std::string out = "so";  // a run first would begin a list item or a rule
  out.reserve(chars + 8);
  for (char mark = '*'; out.size() < chars; mark = mark == '*' ? '_' : '*') {
    out += ' ';
    out.append(1 + rng() % 3, mark);
    if (rng() % 3 == 0) out += kShort[rng() % kShort.size()];
  }
  out.resize(chars);
  return out;
}

Result<std::vector<std::string>> write_store_database(const std::filesystem::path& data_dir, const FixtureShape& shape) {
  if (shape.conversations < 2 || shape.big_conversation_messages > shape.messages)
    return fail(CoreError::internal("fixture shape: need two conversations and big <= messages"));
  std::vector<std::string> ids;
  ids.reserve(shape.conversations);
  // Filled on its own connection, closed again so that the store opens the file as the
  // program does at start-up.
  auto db = conversation::open_conversation_database(data_dir);
  if (!db) return fail(db.error());
  // A large page cache for the fill alone: the message ids are random, so their index is
  // written all over the file.
  if (auto r = db->exec("PRAGMA cache_size = -262144;"); !r) return fail(r.error());
  if (auto r = fill(*db, shape, ids); !r) return fail(r.error());
  return ids;
}

Result<std::unique_ptr<StoreFixture>> build_store_fixture(const FixtureShape& shape) {
  auto dir = std::make_unique<testing::TempDir>();
  auto ids = write_store_database(dir->path(), shape);
  if (!ids) return fail(ids.error());
  auto store = conversation::open_conversation_store(dir->path());
  if (!store) return fail(store.error());
  return std::make_unique<StoreFixture>(StoreFixture{std::move(dir), std::move(*store), std::move(*ids)});
}

}  // namespace vel::bench
