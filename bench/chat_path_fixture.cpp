/*
 * Times chat deltas from the moment they are built to the moment they reach an event sink. A
 * send_chat command makes the fake gateway's handler tell the sink which run to expect; deltas
 * then carry their send time in `seq`, and the sink subtracts nothing itself but stores both times
 * per delta. The raw reader feeds the same sink straight from a socket, so both routes are
 * measured alike. The sink's mutex guards what the emitting threads and the waiting sender share.
 * The order per run is expect_run, events, wait_end, then record, since the next expect_run
 * discards the results.
 */
#include "chat_path_fixture.hpp"

#include <charconv>
#include <system_error>

#include <boost/beast/core/flat_buffer.hpp>
#include <fmt/format.h>

#include "vel/commands/run.hpp"
#include "vel/connection/manager.hpp"
#include "vel/conversation/conversations.hpp"
#include "vel/conversation/messages.hpp"
#include "vel/protocol/session_key.hpp"

namespace vel::bench {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kConversation = "bench";

// The string under `key`, or empty when there is none.
std::string_view text_at(const nlohmann::ordered_json& payload, std::string_view key) {
  // The view points into `payload`, so it must not outlive it. A value that is not a string also
  // gives an empty view.
  auto it = payload.find(key);
  return it != payload.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                                : std::string_view();
}

}  // namespace

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The number in the text is the delta's identity: index 7 gives "d7 ", which the sink parses back
// to 7. The trailing space keeps texts separable when several are joined.
Json delta_event(const std::string& run, const std::string& session_key, std::size_t index) {
  Json p{{"runId", run}, {"sessionKey", session_key}, {"state", "delta"}, {"deltaText", fmt::format("d{} ", index)}};
  // Stamped last, so that formatting the text is not counted as latency.
  p["seq"] = now_ns();
  return p;
}

Json final_event(const std::string& run, const std::string& session_key, const std::string& text) {
  Json message{{"role", "assistant"}, {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}};
  return Json{{"runId", run},
              {"sessionKey", session_key},
              {"state", "final"},
              {"message", std::move(message)},
              {"seq", now_ns()}};
}

// Equals the texts of delta_event joined in order: 3 events give "d0 d1 d2 ". The two formats and
// the parser in TimingSink::emit must change together.
std::string reply_text(std::size_t events) {
  std::string text;
  for (std::size_t i = 0; i < events; ++i) text += fmt::format("d{} ", i);
  return text;
}

// --- TimingSink ------------------------------------------------------------------------------

VoidResult TimingSink::emit(std::string_view name, nlohmann::ordered_json payload) {
  // Taken before the lock, so that waiting for the mutex does not count as latency.
  const std::int64_t at = now_ns();
  if (name != "chat:event") return {};
  {
    std::lock_guard lock(mu_);
    if (text_at(payload, "runId") != run_) {
      ++rec_.foreign;
      return {};
    }
    const std::string_view state = text_at(payload, "state");
    if (state == "delta") {
      // A run that fell behind hands the page several deltas merged into one ("d7 d8 d9 "):
      // each counts as arrived, with the stamp of the last (the one the merged event carries).
      std::string_view text = text_at(payload, "deltaText");
      auto seq = payload.find("seq");
      // A delta without an integer `seq` is recorded as sent on arrival, which gives it a latency
      // of zero.
      const auto sent = seq != payload.end() && seq->is_number_integer() ? seq->get<std::int64_t>() : at;
      std::size_t parts = 0;
      // For "d7 d8 d9 " the first pass reads 7, drops "d7" and then the space, leaving "d8 d9 ".
      // After three passes there are three arrivals with equal times and one merged event.
      while (text.size() > 1 && text.front() == 'd') {
        std::size_t index = 0;
        auto [end, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), index);
        if (ec != std::errc()) break;
        rec_.arrivals.push_back({at, sent, index});
        ++parts;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
      }
      if (parts > 1) ++rec_.merged_events;
      count_.store(rec_.arrivals.size(), std::memory_order_relaxed);
      // The sender is woken only when what it waits for is there: a wake-up for every event
      // would put the sender's costs on the path's threads.
      if (rec_.arrivals.size() < wake_at_) return {};
    } else {
      // Any state other than "delta" ends the run here, so an unsuccessful end also releases
      // wait_end; callers tell them apart by final_state.
      rec_.final_state = std::string(state);
      auto replace = payload.find("replace");
      rec_.final_replaced = replace != payload.end() && replace->is_boolean() && replace->get<bool>();
    }
  }
  // Notified after the lock is released, so the woken thread does not at once block on it.
  changed_.notify_all();
  return {};
}

// Must come before the run's first event, which would otherwise be counted as foreign. Reserving
// here keeps the arrivals from being reallocated while the run is timed.
void TimingSink::expect_run(std::string run_id, std::size_t events) {
  std::lock_guard lock(mu_);
  run_ = std::move(run_id);
  rec_ = Record{};
  rec_.arrivals.reserve(events);
  count_.store(0);
  wake_at_ = 0;
}

// Returns at once when `n` deltas are already there, and false when the deadline passes first.
bool TimingSink::wait_deltas(std::size_t n, Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  wake_at_ = n;
  return changed_.wait_until(lock, deadline, [&] { return rec_.arrivals.size() >= n; });
}

bool TimingSink::wait_end(Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return changed_.wait_until(lock, deadline, [&] { return rec_.final_state.has_value(); });
}

// Returns a copy, so the caller can read it without the lock while events still arrive.
TimingSink::Record TimingSink::record() const {
  std::lock_guard lock(mu_);
  return rec_;
}

// --- RawReader -------------------------------------------------------------------------------

RawReader::RawReader(std::uint16_t port, TimingSink& sink) : sink_(sink) {
  boost::system::error_code ec;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  ws_.next_layer().connect(endpoint, ec);
  if (!ec) ws_.next_layer().set_option(asio::ip::tcp::no_delay(true), ec);
  if (!ec) ws_.handshake(fmt::format("127.0.0.1:{}", port), "/", ec);
  if (ec) {
    error_ = "raw reader: " + ec.message();
    return;
  }
  // Started only after a successful handshake; after a failure there is no thread, which is why
  // the destructor tests joinable.
  thread_ = std::thread([this] { read_loop(); });
}

RawReader::~RawReader() {
  boost::system::error_code ec;
  ws_.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ec);  // ends the blocking read
  if (thread_.joinable()) thread_.join();
}

void RawReader::read_loop() {
  boost::beast::flat_buffer buffer;
  for (;;) {
    boost::system::error_code ec;
    ws_.read(buffer, ec);
    if (ec) return;
    const auto data = buffer.cdata();
    // With exceptions turned off, malformed JSON gives a discarded value, which the is_object test
    // below skips.
    Json frame = Json::parse(std::string_view(static_cast<const char*>(data.data()), data.size()), nullptr, false);
    // The parsed frame owns its data, so the buffer can be emptied; otherwise the next read would
    // append to this message.
    buffer.consume(buffer.size());
    if (!frame.is_object() || frame.value("event", "") != "chat" || !frame.contains("payload")) continue;
    (void)sink_.emit("chat:event", nlohmann::ordered_json(std::move(frame["payload"])));
  }
}

// --- ChatPathHarness -------------------------------------------------------------------------

ChatPathHarness::ChatPathHarness(int threads)
    : home_env_("HOME", home_.path().c_str()),
      state_env_("OPENCLAW_STATE_DIR", (home_ / "state").c_str()),
      config_env_("OPENCLAW_CONFIG_PATH", nullptr),
      scoped_store_(secrets_),
      tasks_(threads),
      session_key_(protocol::agent_session_key(kConversation, std::nullopt)) {
  gw_.on("chat.send", [this](const testing::RequestRecord& r) { return answer_send(r); });
  auto c = core_client_new({"http://127.0.0.1:9", gw_.url(), home_ / "data", "en-US"});
  if (!c) {
    error_ = "core_client_new: " + c.error().display();
    return;
  }
  client_.emplace(std::move(*c));
}

ChatPathHarness::~ChatPathHarness() {
  // There is no client when the constructor failed. The teardown runs on the task threads, so it
  // has to come before they are stopped, and its wait is bounded.
  if (client_) {
    CoreClient client = *client_;
    auto done = asio::co_spawn(
        tasks_.executor(), [client]() { return connection::teardown_connection(client); }, asio::use_future);
    done.wait_for(5s);
  }
  tasks_.stop(5s);
}

// The last listed connection that is ready and open wins. Zero also means that none was found, so
// ask after send_chat has opened the connection.
std::size_t ChatPathHarness::client_connection() const {
  std::size_t index = 0;
  for (const auto& c : gw_.connections())
    if (c.ready && c.open) index = c.index;
  return index;
}

VoidResult ChatPathHarness::create_conversation() {
  conversation::ConversationMeta meta{std::string(kConversation), "Bench", 0, 0, false, 0, false, {}};
  auto store = (*client_)->store;
  return await([store, meta]() { return conversation::upsert_conversation_row(store, meta); });
}

commands::CommandResult ChatPathHarness::send_chat(std::size_t events) {
  // Set before the command runs, because answer_send reads it on the fake's thread while the
  // command is under way.
  pending_events_.store(events);
  commands::CommandContext ctx{*client_, sink_};
  Json args{{"conversationId", std::string(kConversation)}, {"message", "stream please"}};
  return await([ctx, args]() mutable { return commands::run_command("send_chat", std::move(args), std::move(ctx)); });
}

// Polls every 10 ms, since the reply may be stored after the final reaches the sink. A failed
// listing is simply retried, and at least one lookup is made even if the deadline has passed.
std::optional<std::string> ChatPathHarness::stored_reply(const std::string& run_id, Clock::time_point deadline) {
  auto store = (*client_)->store;
  for (;;) {
    auto list = await([store]() { return conversation::list_messages(store, kConversation); });
    if (list) {
      for (const auto& m : *list)
        if (m.role == conversation::MessageRole::Assistant && m.idempotency_key == run_id) return m.content;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

// On the fake's thread. The sink learns the run id here, before the reply is written, so it
// is in place before any of the run's events can arrive.
testing::Reply ChatPathHarness::answer_send(const testing::RequestRecord& r) {
  const std::string run = r.params.value("idempotencyKey", "");
  sink_->expect_run(run, pending_events_.load());
  testing::Reply reply = testing::Reply::ok({{"runId", run}, {"status", "started"}});
  // The exchange makes a burst one-shot: the next chat.send gets a plain reply unless a burst is
  // set again.
  if (const std::size_t n = burst_.exchange(0); n > 0) {
    reply.after.reserve(n + 1);
    // All deltas are stamped while the list is built, so a later one's latency includes its wait
    // behind the earlier ones. With n = 3 the list holds d0, d1, d2 and the final, hence n + 1
    // entries.
    for (std::size_t i = 0; i < n; ++i)
      reply.after.push_back(testing::step::Event{"chat", delta_event(run, session_key_, i)});
    reply.after.push_back(testing::step::Event{"chat", final_event(run, session_key_, reply_text(n))});
  }
  return reply;
}

}  // namespace vel::bench
