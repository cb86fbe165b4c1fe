#pragma once

// The conversation stores the benchmarks run against: a real database file in a scratch
// folder, opened through the program's own opening sequence, filled in bulk.
//
// The bulk fill writes the rows the store operations would have written (message_count equal
// to the number of messages, seq 1..n in each conversation, updated_at_ms the time of the last
// message, the derived message columns from message_columns) but no append_msg queue rows, and
// all of it in one transaction: going through the operations one message at a time would take
// minutes for the large store.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vel/client/error.hpp"
#include "vel/conversation/records.hpp"
#include "vel/conversation/store.hpp"
#include "vel/testing/support.hpp"

namespace vel::bench {

struct FixtureShape {
  std::size_t conversations = 10'000;
  std::size_t messages = 500'000;
  // Messages of the first conversation; the rest are spread evenly over the others.
  std::size_t big_conversation_messages = 5'000;
  // The first conversation is the newest (its messages come after every other conversation's)
  // and pinned, so that it heads the list wherever pinned conversations are put first.
  bool big_is_newest = false;
  // Assistant messages are mixed Markdown (markdown_text) instead of plain words, in the same
  // range of lengths.
  bool markdown = false;
  // Conversations of one user message and this assistant reply each, written after the others:
  // pinned, and newer than every other conversation but a newest big one, so that they head the
  // list right after it, in this order. Not counted in `conversations` and `messages`.
  std::vector<std::string> single_replies;
};

struct StoreFixture {
  std::unique_ptr<testing::TempDir> dir;  // declared first so that it is removed last
  conversation::ConversationStore store;
  std::vector<std::string> conversation_ids;  // in insertion order; [0] is the big one
};

// A message of the kind a chat holds: user and assistant turns of varied length, some with a
// tool call, thinking text or an attachment; with `markdown` the assistant's text is mixed
// Markdown. The id is a fresh UUID.
conversation::Message sample_message(std::mt19937_64& rng, const std::string& conversation_id, std::uint64_t seq,
                                     std::int64_t created_at_ms, bool markdown = false);

// A reply written in Markdown, of whole blocks up to about a length drawn from [min_chars,
// max_chars] (the block that ends nearest to it is the last): headings, paragraphs with bold,
// emphasis, code, links, bare web addresses and home-folder paths, bullet and numbered lists with
// task items, small tables, fenced code and block quotes.
std::string markdown_text(std::mt19937_64& rng, std::size_t min_chars, std::size_t max_chars);

// One line of `chars` characters, most of them `*` and `_`: runs of one to three of one kind
// and then of the other, each after a space, some followed by a short word. By the usual
// flanking rules every run may open emphasis and none may close it: a reader that looks ahead
// for closers meets thousands of openers without one.
std::string emphasis_runs(std::mt19937_64& rng, std::size_t chars);

// Builds a store of `shape` in a new scratch folder (removed with the fixture).
Result<std::unique_ptr<StoreFixture>> build_store_fixture(const FixtureShape& shape);

// Writes the database of `shape` into `data_dir` (which exists and holds none yet) and closes
// it again; the conversation ids in insertion order ([0] is the big one).
Result<std::vector<std::string>> write_store_database(const std::filesystem::path& data_dir, const FixtureShape& shape);

}  // namespace vel::bench
