// Timings of the conversation store operations on a real database file, and the resident
// memory of a long run of mixed operations. Each operation is awaited from a coroutine on an
// io_context run by the benchmark thread, so the hop to the blocking pool and back is part of
// every figure; times are wall-clock (UseRealTime) for that reason.
//
//   store_round_trip     an empty closure through the store: the hop every operation pays
//   list_conversations   query_conversations over 10,000 conversations
//   messages_for_page    query_messages_page, 50 messages below a random point of the
//                        5,000-message conversation
//   append_message       max_seq, then insert_message with seq = max + 1 (row, counters and the
//                        append_msg queue row in one transaction)
//   mixed_ops_memory     100,000 of append / page / list / rename in turn on a small store, with
//                        the resident set size read at the start, after 10,000 and at the end
//
// scripts/bench builds this and runs it with repetitions; the figures to read are the medians.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "store_fixture.hpp"
#include "vel/client/time.hpp"
#include "vel/client/uuid.hpp"
#include "vel/conversation/conversations.hpp"
#include "vel/conversation/messages.hpp"
#include "vel/testing/support.hpp"

namespace {

namespace asio = boost::asio;
namespace conv = vel::conversation;
using vel::bench::FixtureShape;
using vel::bench::StoreFixture;

constexpr std::uint32_t kPageLimit = 50;
constexpr std::size_t kRssCheckpoint = 10'000;

// Skips the benchmark with the operation's error; true when `r` holds a value.
template <class T>
bool ok_or_skip(benchmark::State& state, const vel::Result<T>& r, const char* what) {
  if (r) return true;
  state.SkipWithError(fmt::format("{}: {}", what, r.error().display()).c_str());
  return false;
}

// The large store, built on first use and kept until the process ends; null (and the
// benchmark skipped) when it cannot be built.
StoreFixture* large_store(benchmark::State& state) {
  static std::unique_ptr<StoreFixture> fixture;
  static std::string failure;
  if (!fixture && failure.empty()) {
    const FixtureShape shape;
    const auto started = std::chrono::steady_clock::now();
    auto built = vel::bench::build_store_fixture(shape);
    if (built) {
      fixture = std::move(*built);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
      fmt::print(stderr, "store built: {} conversations, {} messages in {:.1f} s\n", shape.conversations,
                 shape.messages, took.count());
    } else {
      failure = "building the store: " + built.error().display();
    }
  }
  if (!fixture) state.SkipWithError(failure.c_str());
  return fixture.get();
}

// Message bodies to append, built ahead so that the timed loop only stamps id, seq and time.
std::vector<conv::Message> message_templates(std::size_t count) {
  std::mt19937_64 rng(99);
  std::vector<conv::Message> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(vel::bench::sample_message(rng, "", i + 1, 0));
  return out;
}

conv::Message next_message(const std::vector<conv::Message>& templates, std::size_t n, const std::string& conversation_id,
                           std::int64_t seq) {
  conv::Message m = templates[n % templates.size()];
  m.id = vel::new_uuid_v4();
  m.conversation_id = conversation_id;
  m.seq = static_cast<std::uint64_t>(seq);
  m.created_at_ms = vel::now_ms();
  return m;
}

// Resident set size in MiB, from /proc/self/statm (second field, in pages).
double rss_mib() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size_pages = 0;
  std::uint64_t resident_pages = 0;
  statm >> size_pages >> resident_pages;
  return static_cast<double>(resident_pages) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// --- store_round_trip --------------------------------------------------------------------

asio::awaitable<void> round_trip_loop(benchmark::State& state, const conv::ConversationStore& store) {
  for (auto _ : state) {
    auto nothing = [](vel::sqlite::Database&) -> vel::Result<int> { return 0; };
    auto done = co_await store.run(std::move(nothing));
    if (!ok_or_skip(state, done, "store.run")) break;
  }
}

void store_round_trip(benchmark::State& state) {
  StoreFixture* fx = large_store(state);
  if (!fx) return;
  vel::testing::run_coro([&] { return round_trip_loop(state, fx->store); });
}

// --- list_conversations ------------------------------------------------------------------

asio::awaitable<void> list_loop(benchmark::State& state, const conv::ConversationStore& store) {
  std::size_t rows = 0;
  for (auto _ : state) {
    auto list = co_await conv::query_conversations(store);
    if (!ok_or_skip(state, list, "query_conversations")) break;
    rows = list->size();
    benchmark::DoNotOptimize(list->data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void list_conversations(benchmark::State& state) {
  StoreFixture* fx = large_store(state);
  if (!fx) return;
  vel::testing::run_coro([&] { return list_loop(state, fx->store); });
}

// --- messages_for_page -------------------------------------------------------------------

asio::awaitable<void> page_loop(benchmark::State& state, const conv::ConversationStore& store, const std::string& id,
                                const std::vector<std::int64_t>& befores) {
  std::size_t n = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto page = co_await conv::query_messages_page(store, id, befores[n++ % befores.size()], kPageLimit);
    if (!ok_or_skip(state, page, "query_messages_page")) break;
    rows += page->size();
    benchmark::DoNotOptimize(page->data());
  }
  state.counters["rows_per_page"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

void messages_for_page(benchmark::State& state) {
  StoreFixture* fx = large_store(state);
  if (!fx) return;
  // Every page is a full one: `before` lies above the first kPageLimit messages.
  const auto count = static_cast<std::int64_t>(FixtureShape{}.big_conversation_messages);
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<std::int64_t> point(kPageLimit + 1, count + 1);
  std::vector<std::int64_t> befores(4096);
  for (auto& b : befores) b = point(rng);
  vel::testing::run_coro([&] { return page_loop(state, fx->store, fx->conversation_ids.front(), befores); });
}

// --- append_message ----------------------------------------------------------------------

asio::awaitable<void> append_loop(benchmark::State& state, const conv::ConversationStore& store,
                                  const std::vector<std::string>& ids, const std::vector<conv::Message>& templates) {
  std::mt19937_64 rng(7);
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string& id = ids[rng() % ids.size()];
    auto top = co_await conv::max_seq(store, id);
    if (!ok_or_skip(state, top, "max_seq")) break;
    conv::Message message = next_message(templates, n++, id, *top + 1);
    auto done = co_await conv::insert_message(store, std::move(message));
    if (!ok_or_skip(state, done, "insert_message")) break;
  }
}

void append_message(benchmark::State& state) {
  StoreFixture* fx = large_store(state);
  if (!fx) return;
  const auto templates = message_templates(256);
  vel::testing::run_coro([&] { return append_loop(state, fx->store, fx->conversation_ids, templates); });
}

// --- mixed_ops_memory --------------------------------------------------------------------

struct RssReadings {
  double start = 0;
  double checkpoint = 0;
  double end = 0;
};

asio::awaitable<vel::VoidResult> mixed_op(const StoreFixture& fx, std::size_t op, std::mt19937_64& rng,
                                          const std::vector<conv::Message>& templates) {
  const std::string& id = fx.conversation_ids[rng() % fx.conversation_ids.size()];
  switch (op % 4) {
    case 0: {
      auto top = co_await conv::max_seq(fx.store, id);
      if (!top) co_return vel::fail(top.error());
      conv::Message message = next_message(templates, op, id, *top + 1);
      auto done = co_await conv::insert_message(fx.store, std::move(message));
      co_return done;
    }
    case 1: {
      const auto before = static_cast<std::int64_t>(rng() % 1'000) + 2;
      auto page = co_await conv::query_messages_page(fx.store, id, before, kPageLimit);
      if (!page) co_return vel::fail(page.error());
      co_return vel::VoidResult{};
    }
    case 2: {
      auto list = co_await conv::query_conversations(fx.store);
      if (!list) co_return vel::fail(list.error());
      co_return vel::VoidResult{};
    }
    default: {
      const std::string title = fmt::format("renamed {}", op);
      auto done = co_await conv::rename_conversation_row(fx.store, id, title);
      co_return done;
    }
  }
}

asio::awaitable<void> mixed_loop(benchmark::State& state, const StoreFixture& fx, std::size_t ops, RssReadings& rss) {
  const auto templates = message_templates(256);
  std::mt19937_64 rng(11);
  for (auto _ : state) {
    rss.start = rss_mib();
    for (std::size_t op = 1; op <= ops; ++op) {
      auto done = co_await mixed_op(fx, op, rng, templates);
      if (!ok_or_skip(state, done, "mixed op")) co_return;
      if (op == kRssCheckpoint) rss.checkpoint = rss_mib();
    }
    rss.end = rss_mib();
  }
}

void mixed_ops_memory(benchmark::State& state) {
  const auto ops = static_cast<std::size_t>(state.range(0));
  // Its own small store, so that the list stays cheap and the appends do not touch the
  // large one; rebuilt for each run.
  auto built = vel::bench::build_store_fixture(
      {.conversations = 50, .messages = 2'000, .big_conversation_messages = 200});
  if (!ok_or_skip(state, built, "building the small store")) return;
  const StoreFixture& fx = **built;
  RssReadings rss;
  vel::testing::run_coro([&] { return mixed_loop(state, fx, ops, rss); });
  state.SetItemsProcessed(static_cast<std::int64_t>(ops));
  state.counters["rss_start_MiB"] = rss.start;
  state.counters["rss_10k_MiB"] = rss.checkpoint;
  state.counters["rss_end_MiB"] = rss.end;
  state.counters["growth_10k_to_end_MiB"] = rss.end - rss.checkpoint;
}

}  // namespace

// Every co_await below is a statement of its own with its arguments named first: g++ 12
// destroys some temporaries that live across a co_await twice (see core/README.md).

// Benchmarks run in this order. The memory run goes first, before the large store is built:
// after that build the heap holds hundreds of MiB that malloc keeps, which would hide the
// figures the run is about. It is one long run, never repeated: its figures are the RSS
// counters, not the time.
BENCHMARK(mixed_ops_memory)->Arg(100'000)->Iterations(1)->Repetitions(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(store_round_trip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(list_conversations)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(messages_for_page)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(append_message)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
