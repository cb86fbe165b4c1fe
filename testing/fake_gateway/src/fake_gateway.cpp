// The fake gateway itself: its thread, the accept loop, the records, and the dispatch of what
// arrives to the scripted handlers.

#include "vel/testing/fake_gateway.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "device_proof.hpp"
#include "frames.hpp"
#include "session.hpp"

namespace vel::testing {

namespace asio = boost::asio;
using asio::ip::tcp;
using fake::Opcode;
using fake::Session;

namespace {

// The default for `unhandled`, used until on_unhandled replaces it.
Reply unknown_method(const RequestRecord& r) {
  return Reply::fail(gateway_error("INVALID_REQUEST", "unknown method: " + r.method));
}

}  // namespace

// Holds everything the server needs. One thread runs io, and sessions, steps and handlers run
// there; the test's threads reach them by posting. Records and scripts are guarded by mu instead.
// sessions and connections grow together in on_upgraded and lose no entry while the thread runs,
// so one index fits both and stays valid after a connection closes.
struct FakeGateway::Impl final : fake::SessionEvents {
  // Declared first so that it goes last: coroutine frames it still holds own sessions.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  // Written before the thread starts and not changed afterwards, so it is read without the lock.
  std::uint16_t port = 0;
  // Being const, it is read from any thread without the lock; what a test may change later is
  // copied into `opening` and `answer_pings`.
  const FakeGatewayOptions options;

  // Used on the io thread only.
  std::vector<std::shared_ptr<Session>> sessions;

  // Everything below is shared with the test's threads.
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::uint64_t version = 0;  // bumped on every change, for the waits
  std::vector<ConnectionRecord> connections;
  std::vector<ConnectRecord> connects;
  std::vector<RequestRecord> requests;
  std::vector<ReceivedMessage> messages;
  std::size_t handshakes = 0;
  std::vector<Step> opening;
  bool answer_pings = true;
  ConnectHandler connect_handler = friendly_connect;
  std::map<std::string, RequestHandler, std::less<>> handlers;
  RequestHandler unhandled = unknown_method;

  // `o` has been moved from by the time the other members are set, so they read the `options`
  // member, which is declared ahead of them.
  explicit Impl(FakeGatewayOptions o)
      : options(std::move(o)), opening(options.opening), answer_pings(options.answer_pings) {}

  // Runs `f` under the lock and wakes the waits.
  template <class F>
  auto update(F&& f) {
    // `f` must not call update, locked or a public accessor: mu is not recursive and the thread
    // would block on itself. The lock is released before the notify, so a woken wait can take it
    // at once.
    std::unique_lock lock(mu);
    ++version;
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      f();
      lock.unlock();
      changed.notify_all();
    } else {
      // Returned by value, so the caller holds no reference into guarded data once the lock is
      // gone.
      auto result = f();
      lock.unlock();
      changed.notify_all();
      return result;
    }
  }

  // Reads under the lock.
  template <class F>
  auto locked(F&& f) const {
    std::lock_guard lock(mu);
    return f();
  }

  // Opening, binding and listening happen on the caller's thread, so their exceptions leave the
  // constructor, and at that point there is no thread to join.
  void start() {
    const tcp::endpoint endpoint(asio::ip::make_address(options.address), options.port);
    acceptor.open(endpoint.protocol());
    // Lets a fixed port be bound again while connections of an earlier test are still in
    // TIME_WAIT.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    // Set before listening: accepted connections take it over, window scaling included.
    if (options.receive_buffer > 0) acceptor.set_option(asio::socket_base::receive_buffer_size(options.receive_buffer));
    acceptor.bind(endpoint);
    acceptor.listen();
    // With port 0 the system picks the port at bind, so it can only be read from here on.
    port = acceptor.local_endpoint().port();
    // Spawned before run: the pending accept is the work that keeps io.run() from returning.
    asio::co_spawn(io, [this] { return accept_loop(); }, fake::report_exception);
    thread = std::thread([this] { io.run(); });
  }

  void stop() {
    // run() returns after the handler in progress, without waiting for delays or pauses still
    // pending. Only after the join may this thread touch `sessions`.
    io.stop();
    if (thread.joinable()) thread.join();
    sessions.clear();
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      // as_tuple delivers errors as values. A cancelled accept ends the loop; another error, such
      // as a client gone before it was accepted, costs only that connection.
      if (ec) {
        if (!acceptor.is_open() || ec == asio::error::operation_aborted) co_return;
        continue;
      }
      boost::system::error_code ignored;
      // Small frames go out without waiting to be merged. Failure is ignored, since the peer may
      // already have gone.
      socket.set_option(tcp::no_delay(true), ignored);
      // The session is not in `sessions` yet; on_upgraded adds it, so a connection that never gets
      // that far has no index and no record.
      std::make_shared<Session>(std::move(socket), *this, options.max_message)->start();
    }
  }

  // Null for an index not handed out yet, which turns steps for it into no-ops.
  Session* session(std::size_t index) { return index < sessions.size() ? sessions[index].get() : nullptr; }

  // ---- steps ----

  void spawn_steps(std::size_t index, std::vector<Step> steps) {
    if (steps.empty()) return;
    // The steps move into the coroutine's own parameters, so they outlive the caller across
    // pauses.
    asio::co_spawn(io, [this, index, steps = std::move(steps)]() mutable { return run_steps(index, std::move(steps)); },
                   fake::report_exception);
  }

  asio::awaitable<void> run_steps(std::size_t index, std::vector<Step> steps) {
    // Each list runs in its own coroutine, so a pause holds back only that list: {Pause 50ms, A}
    // followed by a separate {B} sends B first.
    for (auto& step : steps) {
      // Handled here because run_step is an ordinary function and cannot wait.
      if (const auto* pause = std::get_if<step::Pause>(&step)) {
        asio::steady_timer timer(io, pause->duration);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      run_step(index, step);
    }
  }

  void run_step(std::size_t index, const Step& step) {
    Session* s = session(index);
    if (!s) return;
    std::visit(
        [&](const auto& st) {
          using T = std::decay_t<decltype(st)>;
          if constexpr (std::is_same_v<T, step::Challenge>) {
            std::string nonce = st.nonce.value_or(fake::random_uuid());
            Json payload = {{"nonce", nonce}, {"ts", st.ts.value_or(fake::now_ms())}};
            // This is the nonce on_message later hands to inspect_connect; a second challenge
            // replaces the first.
            update([&] { connections[index].challenge_nonce = nonce; });
            // Sent without a number and without calling next_seq, so a challenge does not use up a
            // place in the event count.
            s->send(Opcode::text, fake::event_text("connect.challenge", payload, std::nullopt));
          } else if constexpr (std::is_same_v<T, step::Event>) {
            auto seq = options.event_seq ? std::optional<std::uint64_t>(s->next_seq()) : std::nullopt;
            s->send(Opcode::text, fake::event_text(st.name, st.payload, seq));
          } else if constexpr (std::is_same_v<T, step::Frame>) {
            s->send(Opcode::text, fake::compact(st.frame));
          } else if constexpr (std::is_same_v<T, step::Text>) {
            s->send(Opcode::text, st.text);
          } else if constexpr (std::is_same_v<T, step::Binary>) {
            s->send(Opcode::binary, st.bytes);
          } else if constexpr (std::is_same_v<T, step::Ping>) {
            s->send(Opcode::ping, st.payload);
          } else if constexpr (std::is_same_v<T, step::Close>) {
            s->send_close(st.code, st.reason);
          } else if constexpr (std::is_same_v<T, step::Drop>) {
            s->drop(st.reset);
          } else if constexpr (std::is_same_v<T, step::AnswerPings>) {
            // The session's flag decides whether pongs are sent; the record only mirrors it for
            // the test.
            s->set_answer_pings(st.on);
            update([&] { connections[index].answers_pings = st.on; });
          } else {
            // A new step type without a branch above stops the build here.
            static_assert(std::is_same_v<T, step::Pause>);
          }
        },
        step);
  }

  // Runs `steps` on one connection, or on every ready and open one for kAllReady.
  void push(std::vector<Step> steps, std::size_t target) {
    // Who is ready is decided when this runs on the io thread, not when the test calls push.
    asio::post(io, [this, steps = std::move(steps), target]() mutable {
      if (target != kAllReady) {
        spawn_steps(target, std::move(steps));
        return;
      }
      // The indices are collected first and the steps started after the lock is released, because
      // a step may call update, which takes mu again.
      std::vector<std::size_t> ready;
      {
        std::lock_guard lock(mu);
        for (const auto& c : connections) {
          if (c.ready && c.open) ready.push_back(c.index);
        }
      }
      for (auto i : ready) spawn_steps(i, steps);
    });
  }

  // ---- requests ----

  asio::awaitable<void> answer(std::size_t index, RequestRecord request, std::optional<ConnectRecord> connect) {
    // Every request has its own coroutine, so answers can overtake each other: if the first is
    // delayed by 50 ms and the second is not, the second goes out first.
    Reply reply;
    if (connect) {
      // The handler is copied out and called without the lock, so it may read records, push, or
      // even replace itself.
      auto handler = locked([&] { return connect_handler; });
      reply = handler(*connect);
    } else {
      auto handler = locked([&] {
        auto it = handlers.find(request.method);
        return it != handlers.end() ? it->second : unhandled;
      });
      reply = handler(request);
    }
    if (reply.delay.count() > 0) {
      asio::steady_timer timer(io, reply.delay);
      co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    co_await run_steps(index, std::move(reply.before));
    // The session is looked up again because time may have passed in the delay and the `before`
    // steps.
    if (auto text = fake::res_text(request.id, reply); text && session(index)) {
      // Marked before sending. A test woken by wait_handshakes may push at once, but its push is
      // posted to this thread and so runs after the hello-ok has been handed to the session.
      if (connect && reply.kind == Reply::Kind::ok) mark_ready(index, reply);
      session(index)->send(Opcode::text, std::move(*text));
    }
    // These steps run for an ignored request too, so a test can drop the connection instead of
    // answering.
    co_await run_steps(index, std::move(reply.after));
  }

  void mark_ready(std::size_t index, const Reply& hello) {
    // Read from the payload itself, so it also works for a scripted hello-ok. Without a string
    // deviceToken the record has none, but the connection still counts as ready.
    std::optional<std::string> token;
    if (hello.payload && hello.payload->is_object()) {
      const auto auth = hello.payload->value("auth", Json());
      if (auth.is_object() && auth.contains("deviceToken") && auth["deviceToken"].is_string()) {
        token = auth["deviceToken"].get<std::string>();
      }
    }
    update([&] {
      connections[index].ready = true;
      connections[index].device_token = token;
      ++handshakes;
    });
  }

  // ---- session events ----

  void on_upgraded(Session& s, std::string target, std::vector<std::pair<std::string, std::string>> headers) override {
    // Both vectors get their new entry within this call, which keeps the index the same in each.
    const std::size_t index = sessions.size();
    sessions.push_back(s.shared_from_this());
    s.set_index(index);
    // The record is added and the script copied under one lock, so set_opening from another thread
    // applies to this connection entirely or not at all.
    auto [steps, pongs] = update([&] {
      ConnectionRecord c;
      c.index = index;
      c.target = std::move(target);
      c.headers = std::move(headers);
      c.answers_pings = answer_pings;
      connections.push_back(std::move(c));
      return std::pair(opening, answer_pings);
    });
    s.set_answer_pings(pongs);
    spawn_steps(index, std::move(steps));
  }

  void on_message(Session& s, bool binary, std::string data) override {
    const std::size_t index = s.index();
    // Kept before any filtering, so messages() also shows binary data, broken JSON and frames that
    // are not requests.
    update([&] { messages.push_back({index, binary, data}); });
    if (binary) return;
    // With exceptions off, broken JSON comes back as a discarded value, which is not an object and
    // is dropped by the next check.
    Json frame = Json::parse(data, nullptr, false);
    if (!frame.is_object() || frame.value("type", Json()) != "req") return;
    // A Json default accepts a member of any type; asking for a string here would throw when the
    // client sent a number.
    const Json id = frame.value("id", Json());
    const Json method = frame.value("method", Json());
    if (!id.is_string() || !method.is_string()) return;

    RequestRecord request{index, id.get<std::string>(), method.get<std::string>(), frame.value("params", Json()),
                          std::move(data)};
    std::optional<ConnectRecord> connect;
    if (request.method == "connect") {
      const auto challenge = locked([&] { return connections[index].challenge_nonce; });
      connect = fake::inspect_connect(request.params, challenge, fake::now_ms(), options.signature_skew);
      connect->connection = index;
      connect->request_id = request.id;
      if (!options.reads_after_connect) s.stop_reading();
    }
    // The request and its connect record appear in one change, before the handler runs, so a wait
    // that sees one sees the other and a handler finds its own request in the records.
    update([&] {
      requests.push_back(request);
      if (connect) {
        connects.push_back(*connect);
        connections[index].device_id = connect->device_id;
      }
    });
    // Answering in a coroutine lets this call return, so later messages are handled while a reply
    // is delayed.
    asio::co_spawn(
        io,
        [this, index, request = std::move(request), connect = std::move(connect)]() mutable {
          return answer(index, std::move(request), std::move(connect));
        },
        fake::report_exception);
  }

  void on_ping(Session& s) override {
    update([&] { ++connections[s.index()].pings; });
  }

  void on_pong(Session& s) override {
    update([&] { ++connections[s.index()].pongs; });
  }

  void on_close_frame(Session& s, std::uint16_t code, std::string reason) override {
    update([&] {
      connections[s.index()].close_code = code;
      connections[s.index()].close_reason = std::move(reason);
    });
  }

  void on_violation(Session& s, std::string what) override {
    update([&] { connections[s.index()].violation = std::move(what); });
  }

  void on_closed(Session& s) override {
    // Only the flag changes. The entry stays in place, so later indices do not shift, and pushes
    // to all ready connections skip it.
    update([&] { connections[s.index()].open = false; });
  }

  // ---- waits ----

  bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const {
    // One deadline covers all rounds, so a steady stream of changes does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mu);
    for (;;) {
      // Noted before the condition is tried, so no change is missed: if 7 was seen and an update
      // makes it 8 meanwhile, the wait below returns at once and the condition is tried again.
      const auto seen = version;
      lock.unlock();
      // The condition reads through the accessors, which take the lock themselves.
      if (condition()) return true;
      lock.lock();
      if (!changed.wait_until(lock, deadline, [&] { return version != seen; })) {
        lock.unlock();
        // One last try at the deadline, so a timeout of zero still works as a plain check.
        return condition();
      }
    }
  }
};

FakeGateway::FakeGateway(FakeGatewayOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->start();
}

// The thread must be joined before Impl goes, since destroying a joinable std::thread ends the
// program.
FakeGateway::~FakeGateway() { impl_->stop(); }

std::uint16_t FakeGateway::port() const { return impl_->port; }
std::string FakeGateway::url() const {
  const bool v6 = impl_->options.address.find(':') != std::string::npos;
  const auto host = v6 ? "[" + impl_->options.address + "]" : impl_->options.address;
  return "ws://" + host + ":" + std::to_string(impl_->port);
}

void FakeGateway::set_opening(std::vector<Step> steps) {
  impl_->update([&] { impl_->opening = std::move(steps); });
}

void FakeGateway::on_connect(ConnectHandler handler) {
  impl_->update([&] { impl_->connect_handler = std::move(handler); });
}

void FakeGateway::on(std::string method, RequestHandler handler) {
  // A second call for the same method replaces the first. A handler set for "connect" is not
  // consulted, because those requests go to the on_connect handler.
  impl_->update([&] { impl_->handlers[std::move(method)] = std::move(handler); });
}

void FakeGateway::on(std::string method, Reply reply) {
  // Each request gets a fresh copy, so its steps can be moved out while the stored reply stays
  // whole.
  on(std::move(method), [reply = std::move(reply)](const RequestRecord&) { return reply; });
}

void FakeGateway::on_unhandled(RequestHandler handler) {
  impl_->update([&] { impl_->unhandled = std::move(handler); });
}

void FakeGateway::push(std::vector<Step> steps, std::size_t connection) {
  impl_->push(std::move(steps), connection);
}

void FakeGateway::send_event(std::string name, Json payload, std::size_t connection) {
  push({step::Event{std::move(name), std::move(payload)}}, connection);
}

void FakeGateway::send_frame(Json frame, std::size_t connection) { push({step::Frame{std::move(frame)}}, connection); }
void FakeGateway::send_text(std::string text, std::size_t connection) {
  push({step::Text{std::move(text)}}, connection);
}
void FakeGateway::send_binary(std::string bytes, std::size_t connection) {
  push({step::Binary{std::move(bytes)}}, connection);
}
void FakeGateway::send_close(std::uint16_t code, std::string reason, std::size_t connection) {
  push({step::Close{code, std::move(reason)}}, connection);
}
void FakeGateway::ping(std::size_t connection, std::string payload) {
  push({step::Ping{std::move(payload)}}, connection);
}
void FakeGateway::drop(std::size_t connection, bool reset) { push({step::Drop{reset}}, connection); }

void FakeGateway::answer_pings(bool on) {
  // The default for later connections changes under the lock first, so a connection that is
  // being upgraded right now picks up one or the other, and the post below covers it otherwise.
  impl_->update([&] { impl_->answer_pings = on; });
  // Goes through all sessions rather than push, which would reach only those with a hello-ok. The
  // raw pointer holds because the destructor joins the thread before Impl is freed.
  asio::post(impl_->io, [impl = impl_.get(), on] {
    for (std::size_t i = 0; i < impl->sessions.size(); ++i) impl->run_step(i, step::AnswerPings{on});
  });
}

void FakeGateway::answer_pings(bool on, std::size_t connection) { push({step::AnswerPings{on}}, connection); }

std::vector<ConnectionRecord> FakeGateway::connections() const {
  std::lock_guard lock(impl_->mu);
  // The copy is made while the lock is still held.
  return impl_->connections;
}

std::vector<ConnectRecord> FakeGateway::connects() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connects;
}

std::vector<RequestRecord> FakeGateway::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

std::vector<RequestRecord> FakeGateway::requests(std::string_view method) const {
  std::lock_guard lock(impl_->mu);
  std::vector<RequestRecord> out;
  for (const auto& r : impl_->requests) {
    if (r.method == method) out.push_back(r);
  }
  return out;
}

std::vector<ReceivedMessage> FakeGateway::messages() const {
  std::lock_guard lock(impl_->mu);
  return impl_->messages;
}

std::size_t FakeGateway::handshakes() const {
  std::lock_guard lock(impl_->mu);
  return impl_->handshakes;
}

bool FakeGateway::wait_connections(std::size_t n, std::chrono::milliseconds timeout) const {
  // The count only grows, so connections made before the call are included; the same goes for the
  // next two waits.
  return wait_until([&] { return connections().size() >= n; }, timeout);
}

bool FakeGateway::wait_connects(std::size_t n, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return connects().size() >= n; }, timeout);
}

bool FakeGateway::wait_handshakes(std::size_t n, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return handshakes() >= n; }, timeout);
}

std::optional<RequestRecord> FakeGateway::wait_request(std::string_view method, std::chrono::milliseconds timeout,
                                                       std::size_t nth) const {
  std::optional<RequestRecord> found;
  wait_until(
      [&] {
        auto matching = requests(method);
        // Counting starts at 1; an nth of 0 is never met and runs into the timeout.
        if (nth == 0 || matching.size() < nth) return false;
        found = matching[nth - 1];
        return true;
      },
      timeout);
  return found;
}

bool FakeGateway::wait_pings(std::size_t connection, std::size_t n, std::chrono::milliseconds timeout) const {
  return wait_until(
      [&] {
        auto c = connections();
        // An index that does not exist yet counts as not met, so the wait may begin before the
        // client connects.
        return connection < c.size() && c[connection].pings >= n;
      },
      timeout);
}

bool FakeGateway::wait_closed(std::size_t connection, std::chrono::milliseconds timeout) const {
  return wait_until(
      [&] {
        auto c = connections();
        // An unknown connection is not taken as closed; the wait goes on until it has appeared and
        // ended.
        return connection < c.size() && !c[connection].open;
      },
      timeout);
}

bool FakeGateway::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const {
  return impl_->wait_until(condition, timeout);
}

}  // namespace vel::testing
