// The connection worker: the only code that touches a connection's socket once the
// handshake is done.
//
// Four sources feed it: the request queue, the socket's reader, the ping ticker and the pong
// deadline. Each source runs as its own small coroutine that hands what it got to the worker
// through one internal channel, and the worker serves that channel one item at a time. So the
// worker never has to race awaitables against each other, and the reader — whose read must
// never be cancelled, or the WebSocket stream breaks — simply runs until the socket closes.
//
// The frames the reader reads it serves itself, at once: it runs on the connection's strand as
// the worker does, and serving a frame never waits (an answer goes to its request, a chat event
// onto its run's feed), so a hand-over to the worker would only add a trip through the
// scheduler to every frame, and would hold every frame back while the worker is in a write.
// Frames are served in the order they are read. Only the stream's end (close, end, error) goes
// through the channel, behind every frame read before it.
//
// Each write (a frame or a ping) has a deadline of its own: a peer that stops reading would
// otherwise hold the worker in that write for ever, and everything queued behind it. A write
// is not cancelled either; when its deadline passes the socket is shut down, which ends the
// write (and the reader) as a dead socket would, and the worker ends.

#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "vel/async/spawn.hpp"
#include "vel/client/log.hpp"
#include "vel/protocol/gateway_worker.hpp"

namespace vel::protocol {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr const char* kTarget = "vel_core::protocol::gateway";
// How long a worker whose write failed waits for its reader to end.
constexpr std::chrono::milliseconds kDrainLimit{1000};

// What the worker's sources hand it.
struct QueuedFrame {
  Frame frame;
};
struct QueueClosed {};
struct Tick {};
struct PongOverdue {
  std::uint64_t ping;  // the ping whose deadline passed
};
using WorkItem = std::variant<QueuedFrame, QueueClosed, WsMessage, Tick, PongOverdue>;

// What was wrong with a text message that is no frame, in words that quote nothing of it.
std::string_view unparseable_kind(std::string_view text) {
  return nlohmann::json::accept(text) ? "not a gateway frame" : "not JSON";
}

struct Worker : std::enable_shared_from_this<Worker> {
  Worker(std::shared_ptr<WsTransport> t, async::ChannelReceiver<Frame> out, ChatFeed c,
         async::BroadcastSender<ThinkingEvent> th, std::shared_ptr<PendingReplies> p, ConnectionOptions o)
      : ws(std::move(t)),
        out_rx(std::move(out)),
        chat(std::move(c)),
        thinking(std::move(th)),
        pending(std::move(p)),
        opts(o),
        ticker(ws->executor()),
        pong_timer(ws->executor()),
        write_timer(ws->executor()) {
    auto [tx, rx] = async::make_channel<WorkItem>(ws->executor(), 1);
    items_tx.emplace(std::move(tx));
    items_rx.emplace(std::move(rx));
  }

  std::shared_ptr<WsTransport> ws;
  std::optional<async::ChannelReceiver<Frame>> out_rx;
  std::optional<ChatFeed> chat;
  std::optional<async::BroadcastSender<ThinkingEvent>> thinking;
  std::shared_ptr<PendingReplies> pending;
  ConnectionOptions opts;
  asio::steady_timer ticker;
  asio::steady_timer pong_timer;
  asio::steady_timer write_timer;
  std::optional<async::ChannelSender<WorkItem>> items_tx;
  std::optional<async::ChannelReceiver<WorkItem>> items_rx;
  bool awaiting_pong = false;
  std::uint64_t pings = 0;
  std::uint64_t writes = 0;    // writes begun; the deadline that fires names its write
  bool writing = false;        // a write is under way
  bool write_expired = false;  // its deadline passed and the socket was shut down
  bool ended = false;

  std::shared_ptr<spdlog::logger> log = log::get(kTarget);

  // A worker that ends without finish() (its coroutine torn down with the io_context) still
  // tells the chat runs: they wait on the feed without a deadline.
  ~Worker() {
    if (chat) chat->close();
  }

  void start() {
    auto self = shared_from_this();
    ws->on_pong([w = std::weak_ptr<Worker>(self)] {
      if (auto s = w.lock()) s->pong();
    });
    auto ex = ws->executor();
    async::spawn_logged(ex, "gateway worker requests", [self] { return self->forward_requests(*self->items_tx); });
    async::spawn_logged(ex, "gateway worker reader", [self] { return self->read_socket(*self->items_tx); });
    async::spawn_logged(ex, "gateway worker ticker", [self] { return self->tick(*self->items_tx); });
    async::spawn_logged(ex, "gateway worker", [self] { return self->run(); });
  }

  // --- sources ---

  asio::awaitable<void> forward_requests(async::ChannelSender<WorkItem> to) {
    for (;;) {
      std::optional<Frame> frame;
      try {
        frame = co_await out_rx->recv();
      } catch (const boost::system::system_error&) {
        co_return;  // the worker closed the queue
      }
      if (ended) co_return;
      if (!frame) {
        WorkItem closed = QueueClosed{};
        (void)co_await to.send(std::move(closed));
        co_return;
      }
      WorkItem item = QueuedFrame{std::move(*frame)};
      if (!co_await to.send(std::move(item))) co_return;
    }
  }

  asio::awaitable<void> read_socket(async::ChannelSender<WorkItem> to) {
    for (;;) {
      WsMessage m = co_await ws->read();
      if (ended) co_return;  // finish() has let go of what frames are served with
      if (m.kind == WsMessage::Kind::Text) {
        dispatch(m.data);
        continue;
      }
      if (m.kind == WsMessage::Kind::Binary) continue;  // only text carries frames
      WorkItem end = std::move(m);
      (void)co_await to.send(std::move(end));
      co_return;
    }
  }

  asio::awaitable<void> tick(async::ChannelSender<WorkItem> to) {
    for (;;) {
      ticker.expires_after(opts.ping_interval);
      auto [ec] = co_await ticker.async_wait(asio::as_tuple(asio::use_awaitable));
      if (ec || ended) co_return;
      // A late tick is followed by the next one a full period later: no catching up.
      WorkItem tick = Tick{};
      if (!co_await to.send(std::move(tick))) co_return;
    }
  }

  asio::awaitable<void> watch_pong(async::ChannelSender<WorkItem> to, std::uint64_t ping) {
    pong_timer.expires_after(opts.pong_timeout);
    auto [ec] = co_await pong_timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec || ended) co_return;
    WorkItem overdue = PongOverdue{ping};
    (void)co_await to.send(std::move(overdue));
  }

  void pong() {
    // Any Pong clears the deadline, whether or not a ping was outstanding.
    awaiting_pong = false;
    pong_timer.cancel();
  }

  // --- writes ---

  // Starts the deadline of the write about to begin.
  void arm_write_deadline() {
    writing = true;
    write_expired = false;
    write_timer.expires_after(opts.write_timeout);
    write_timer.async_wait([self = shared_from_this(), write = ++writes](boost::system::error_code ec) {
      if (ec || !self->writing || self->writes != write) return;
      self->write_expired = true;
      self->ws->shutdown();
    });
  }

  // Ends the deadline of the write that finished; true when it had passed.
  bool disarm_write_deadline() {
    writing = false;
    write_timer.cancel();
    return write_expired;
  }

  // The frame as write_frame writes it; the deadline covers the socket write only, not the
  // making of the text.
  asio::awaitable<VoidResult> write_within_deadline(const Frame& frame) {
    auto text = to_text(frame);
    if (!text) co_return fail(text.error());
    arm_write_deadline();
    auto ec = co_await ws->write_text(std::move(*text));
    if (disarm_write_deadline()) co_return fail(CoreError::backend_unreachable(write_timed_out_text()));
    if (ec) co_return fail(CoreError::backend_unreachable("ws write: " + ec.message()));
    co_return VoidResult();
  }

  asio::awaitable<boost::system::error_code> ping_within_deadline() {
    arm_write_deadline();
    auto ec = co_await ws->ping();
    if (disarm_write_deadline()) co_return asio::error::timed_out;
    co_return ec;
  }

  std::string write_timed_out_text() const { return "ws write timed out after " + seconds_text(opts.write_timeout); }

  // --- the worker ---

  enum class Served { go_on, end, write_failed };

  asio::awaitable<void> run() {
    for (;;) {
      auto item = co_await items_rx->recv();
      if (!item) break;
      const Served served = co_await serve(*item);
      if (served == Served::go_on) continue;
      if (served == Served::write_failed) co_await wait_for_reader_end();
      break;
    }
    finish();
  }

  // A write fails when the peer goes away, and Beast aborts a write whose bytes are already out
  // when the reader meets the stream's end first. Either way the reader may still be serving the
  // peer's last frames (the answer to the request just written, a run's final): the worker waits
  // for the stream's end before the waiting requests hear that the connection is gone. The
  // reader ends with the socket; if it has not ended within kDrainLimit, the socket is shut down
  // under it.
  asio::awaitable<void> wait_for_reader_end() {
    write_timer.expires_after(kDrainLimit);
    write_timer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->ws->shutdown();
    });
    for (;;) {
      auto item = co_await items_rx->recv();
      if (!item) break;
      auto* m = std::get_if<WsMessage>(&*item);
      if (!m) continue;  // nothing more is written: queued frames fail with the connection
      log_end(*m);
      break;
    }
    write_timer.cancel();
  }

  // Serves one item; anything but go_on ends the worker.
  asio::awaitable<Served> serve(WorkItem& item) {
    if (auto* q = std::get_if<QueuedFrame>(&item)) {
      auto r = co_await write_within_deadline(q->frame);
      if (!r) {
        if (write_expired)
          log->warn("{}, exiting worker", write_timed_out_text());
        else
          log->warn("ws write failed, exiting worker error={}", r.error().display());
        co_return Served::write_failed;
      }
      co_return Served::go_on;
    }
    if (std::holds_alternative<QueueClosed>(item)) {
      log->debug("Gateway dropped (out_tx closed), exiting worker");
      co_return Served::end;
    }
    if (auto* m = std::get_if<WsMessage>(&item)) {
      log_end(*m);
      co_return Served::end;
    }
    if (std::holds_alternative<Tick>(item)) {
      if (awaiting_pong) co_return Served::go_on;
      // Marked before the ping goes out: its pong can arrive while the write is still being
      // completed, and must find the ping outstanding (else the deadline would outlive it).
      awaiting_pong = true;
      auto self = shared_from_this();
      async::spawn_logged(ws->executor(), "gateway worker pong deadline",
                          [self, ping = ++pings] { return self->watch_pong(*self->items_tx, ping); });
      auto ec = co_await ping_within_deadline();
      if (ec) {
        if (write_expired)
          log->warn("{}, exiting worker", write_timed_out_text());
        else
          log->warn("gateway keepalive ping failed, exiting worker error={}", ec.message());
        co_return Served::write_failed;
      }
      co_return Served::go_on;
    }
    if (auto* p = std::get_if<PongOverdue>(&item)) {
      if (awaiting_pong && p->ping == pings) {
        log->warn("gateway keepalive: no pong within PONG_TIMEOUT, exiting worker");
        co_return Served::end;
      }
      co_return Served::go_on;
    }
    co_return Served::go_on;
  }

  // The reader's last message: how the stream ended.
  void log_end(const WsMessage& m) {
    if (m.kind == WsMessage::Kind::Close)
      log->debug("server closed ws, exiting worker");
    else if (m.kind == WsMessage::Kind::Error)
      log->warn("ws read error, exiting worker error={}", m.error.message());
    else
      log->debug("ws stream ended, exiting worker");
  }

  void dispatch(const std::string& text) {
    auto frame = parse_frame(text);
    if (!frame) {
      // Neither the frame nor the reader's error goes into the log: both may quote a secret
      // (a reply to config.get carries tokens).
      log->warn("unparseable frame kind={} bytes={}", unparseable_kind(text), text.size());
      return;
    }
    if (auto* req = std::get_if<Req>(&*frame)) {
      log->debug("ignored server-initiated req method={}", req->method);
    } else if (auto* res = std::get_if<Res>(&*frame)) {
      answer(*res);
    } else {
      on_event(std::get<Event>(std::move(*frame)));
    }
  }

  void answer(Res& res) {
    std::optional<PendingReplies::Slot> slot = pending->take(res.id);
    if (!slot) {
      log->debug("received res for unknown id, dropping id={}", res.id);
      return;
    }
    if (res.ok) {
      slot->send(res.payload ? std::move(*res.payload) : nlohmann::json());
    } else if (res.error && !res.error->is_null()) {
      slot->send(fail(CoreError::request_refused(std::move(*res.error))));
    } else {
      slot->send(fail(CoreError::backend(0, "unknown error")));
    }
  }

  void on_event(Event ev) {
    if (ev.event == "chat") {
      if (!ev.payload) return;
      auto p = chat_payload_from_json(std::move(*ev.payload));
      if (!p) {
        log->warn("bad chat event payload error={}", p.error().display());
        return;
      }
      if (auto* status = std::get_if<ChatStatus>(&*p)) {
        log->debug("chat status event, not forwarded run_id={} phase={}", status->run_id, status->phase);
        return;
      }
      chat->send(std::get<ChatEvent>(std::move(*p)));
      return;
    }
    if (ev.event == "agent") {
      if (!ev.payload) return;
      if (auto t = thinking_event(*ev.payload)) thinking->send(std::move(*t));
      return;
    }
    log->debug("unhandled gateway event, dropping event={}", ev.event);
  }

  static std::optional<ThinkingEvent> thinking_event(const nlohmann::json& p) {
    if (!p.is_object()) return std::nullopt;
    auto stream = p.find("stream");
    if (stream == p.end() || !stream->is_string() || *stream != "thinking") return std::nullopt;
    auto data = p.find("data");
    if (data == p.end() || !data->is_object()) return std::nullopt;
    auto text = data->find("text");
    if (text == data->end() || !text->is_string() || text->get_ref<const std::string&>().empty()) return std::nullopt;
    auto str = [&](const char* key) {
      auto it = p.find(key);
      return it != p.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return ThinkingEvent{str("runId"), str("sessionKey"), text->get<std::string>()};
  }

  void finish() {
    ended = true;
    // The queue closes first: the connection counts as closed (is_closed) before any waiting
    // request hears of it, and a request that comes later is refused at once instead of being
    // queued to a worker that is gone. The forwarder may still be parked in a receive on it,
    // so the queue object itself goes when the last coroutine lets go of us.
    out_rx->close();
    // Every waiting request learns that the connection is gone.
    for (auto& [id, slot] : pending->take_all())
      slot.send(fail(CoreError::backend_unreachable("gateway connection closed")));
    ws->shutdown();
    ticker.cancel();
    pong_timer.cancel();
    write_timer.cancel();
    items_rx.reset();  // the sources' next hand-over fails and they end
    items_tx.reset();
    if (chat) chat->close();  // the chat runs read what they have, then hear the end at once
    chat.reset();
    thinking.reset();
    pending.reset();
  }
};

}  // namespace

std::shared_ptr<GatewayConnection> start_gateway_worker(std::shared_ptr<WsTransport> transport,
                                                        ConnectionOptions opts) {
  auto [out_tx, out_rx] = async::make_channel<Frame>(transport->executor(), opts.queue_capacity);
  ChatFeed chat(opts.chat_backlog);
  async::BroadcastSender<ThinkingEvent> thinking(opts.broadcast_capacity);
  auto ex = transport->executor();
  auto pending = std::make_shared<PendingReplies>();
  auto worker =
      std::make_shared<Worker>(std::move(transport), std::move(out_rx), chat, thinking, pending, opts);
  worker->start();
  return std::make_shared<GatewayConnection>(std::move(ex), std::move(out_tx), std::move(chat), std::move(thinking),
                                             std::move(pending), opts);
}

}  // namespace vel::protocol
