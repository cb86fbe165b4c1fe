/*
 * Carries one accepted connection from its HTTP request to the end of TCP. run() performs the
 * upgrade and passes to read_loop(), which takes frames from read_frame, joins fragments and
 * reports to the SessionEvents owner. Output after the upgrade, pongs and Close echoes included,
 * goes through enqueue() to a single write_loop(), so a half-close or drop takes effect only after
 * the bytes queued before it. Both loops end the connection through close_now(), which reports
 * on_closed at most once, and only for a connection that was upgraded.
 */
#include "session.hpp"

#include <array>
#include <cstdio>
#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace vel::testing::fake {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

void report_exception(std::exception_ptr e) {
  // A null pointer means the coroutine finished normally.
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    std::fprintf(stderr, "fake gateway: %s\n", x.what());
  } catch (...) {
    std::fprintf(stderr, "fake gateway: unknown exception\n");
  }
}

Session::Session(asio::ip::tcp::socket socket, SessionEvents& events, std::size_t max_message)
    : socket_(std::move(socket)), events_(events), max_message_(max_message) {}

// The lambda's `self` keeps the session alive while run() is suspended. The session must already
// be owned by a shared_ptr, or shared_from_this() throws.
void Session::start() {
  asio::co_spawn(socket_.get_executor(), [self = shared_from_this()] { return self->run(); }, report_exception);
}

asio::awaitable<void> Session::run() {
  http::request<http::string_body> request;
  // as_tuple returns errors as values, so a client that disconnects takes the `ec` branch rather
  // than throwing. Frame bytes that arrive together with the request stay in buffer_ for
  // read_loop().
  auto [ec, n] = co_await http::async_read(socket_, buffer_, request, asio::as_tuple(asio::use_awaitable));
  if (ec) {
    close_now(false);
    co_return;
  }
  if (!websocket::is_upgrade(request)) {
    http::response<http::string_body> response{http::status::bad_request, request.version()};
    response.body() = "WebSocket upgrade expected";
    response.prepare_payload();
    co_await http::async_write(socket_, response, asio::as_tuple(asio::use_awaitable));
    close_now(false);
    co_return;
  }
  {
    // Beast writes the 101 answer; the frames that follow are ours (see ws_wire.hpp). The
    // stream only borrows the socket and is gone before the first frame.
    websocket::stream<asio::ip::tcp::socket&> ws(socket_);
    auto [accept_ec] = co_await ws.async_accept(request, asio::as_tuple(asio::use_awaitable));
    if (accept_ec) {
      close_now(false);
      co_return;
    }
  }
  std::vector<std::pair<std::string, std::string>> headers;
  // Repeated headers stay separate pairs, in the order Beast iterates them.
  for (const auto& field : request) headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  // Set before the callback, because close_now() reports on_closed only once this is true.
  upgraded_ = true;
  events_.on_upgraded(*this, std::string(request.target()), std::move(headers));
  co_await read_loop();
}

asio::awaitable<void> Session::read_loop() {
  std::string message;
  std::optional<Opcode> message_op;  // set while a fragmented message is being assembled
  for (;;) {
    // Tested before each frame, so a stop_reading() made inside a callback lets the current frame
    // finish. Returning here skips close_now(); a queued drop can still close the connection
    // through write_loop().
    if (!reading_) co_return;  // the socket stays open, unread, until the fake goes
    auto r = co_await read_frame(socket_, buffer_, max_message_);
    if (r.ec) break;
    if (r.violation.empty()) {
      auto& f = r.frame;
      switch (f.opcode) {
        case Opcode::text:
        case Opcode::binary:
          // Only data frames look at message_op, so pings, pongs and closes may arrive between the
          // fragments of a message.
          if (message_op) {
            r.violation = "a new message inside a fragmented one";
          } else if (f.fin) {
            deliver(f.opcode, std::move(f.payload));
          } else {
            message_op = f.opcode;
            message = std::move(f.payload);
          }
          break;
        case Opcode::continuation:
          if (!message_op) {
            r.violation = "continuation without a message";
          } else if (message.size() + f.payload.size() > max_message_) {
            r.violation = "message too big";
            r.violation_code = 1009;
          } else {
            message += f.payload;
            if (f.fin) {
              deliver(*message_op, std::move(message));
              // A moved-from string has unspecified contents, so it is cleared before reuse.
              message.clear();
              message_op.reset();
            }
          }
          break;
        case Opcode::ping:
          events_.on_ping(*this);
          // The flag is read after on_ping, so the owner can still turn off the answer to this
          // very ping.
          if (answer_pings_) send(Opcode::pong, std::move(f.payload));
          break;
        case Opcode::pong:
          events_.on_pong(*this);
          break;
        case Opcode::close: {
          // The code is big-endian: bytes 0x03 0xE8 give 1000. Going through uint8_t prevents sign
          // extension of bytes above 0x7F. 1005 is the reserved status for "no code received" and
          // is only reported, not sent.
          const std::uint16_t code =
              f.payload.size() >= 2
                  ? static_cast<std::uint16_t>((static_cast<std::uint8_t>(f.payload[0]) << 8) |
                                               static_cast<std::uint8_t>(f.payload[1]))
                  : 1005;
          events_.on_close_frame(*this, code, f.payload.size() > 2 ? f.payload.substr(2) : std::string{});
          // Set after the callback: if the owner calls send_close() from on_close_frame, that
          // Close replaces the echo, and the half-close is still queued below, behind it.
          close_received_ = true;
          // Echo the close when we did not start it, then end our side; the client closes
          // the TCP connection and the read below ends.
          if (!close_sent_) {
            close_sent_ = true;
            send(Opcode::close, f.payload.substr(0, 2));  // the code only
          }
          enqueue({Out::Kind::shutdown_send, {}});
          break;
        }
      }
    }
    if (!r.violation.empty()) {
      // No frame after this one can be trusted. Send the Close, end our side, and discard what
      // comes until the client closes too; closing at once could reset the connection before
      // the client has read the Close.
      events_.on_violation(*this, r.violation);
      // A control frame holds at most 125 bytes, two of them the code; cutting the reason to 120
      // keeps the Close within that.
      send_close(r.violation_code, r.violation.substr(0, 120));
      enqueue({Out::Kind::shutdown_send, {}});
      std::array<char, 4096> scratch{};
      for (;;) {
        auto [ec, n] = co_await socket_.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable));
        if (ec) break;
      }
      break;
    }
  }
  close_now(false);
}

void Session::deliver(Opcode op, std::string data) { events_.on_message(*this, op == Opcode::binary, std::move(data)); }

void Session::send(Opcode op, std::string payload) { enqueue({Out::Kind::bytes, encode_frame(op, payload)}); }

// Marks our Close as sent so that the client's answering Close is not echoed. If the client's
// Close came first, nothing more is due from us and our side is ended right after the frame.
void Session::send_close(std::uint16_t code, const std::string& reason) {
  close_sent_ = true;
  send(Opcode::close, close_payload(code, reason));
  if (close_received_) enqueue({Out::Kind::shutdown_send, {}});
}

void Session::drop(bool reset) { enqueue({reset ? Out::Kind::reset : Out::Kind::drop, {}}); }

// Starts a writer only when none is running, since two overlapping async_write calls could mix
// their bytes. `writing_` is set before the spawn so that later calls just append.
void Session::enqueue(Out out) {
  if (!socket_.is_open()) return;
  queue_.push_back(std::move(out));
  if (writing_) return;
  writing_ = true;
  asio::co_spawn(socket_.get_executor(), [self = shared_from_this()] { return self->write_loop(); },
                 report_exception);
}

asio::awaitable<void> Session::write_loop() {
  while (!queue_.empty() && socket_.is_open()) {
    // The item is moved into the coroutine's frame because async_write refers to its bytes until
    // it completes.
    Out out = std::move(queue_.front());
    queue_.pop_front();
    switch (out.kind) {
      case Out::Kind::bytes: {
        auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(out.bytes), asio::as_tuple(asio::use_awaitable));
        // Closing the socket also ends this loop, and the items still queued are discarded below.
        if (ec) close_now(false);
        break;
      }
      case Out::Kind::shutdown_send: {
        boost::system::error_code ec;
        // Ends only the sending direction; read_loop() keeps reading until the client closes.
        socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
        break;
      }
      case Out::Kind::drop:
      case Out::Kind::reset:
        close_now(out.kind == Out::Kind::reset);
        break;
    }
  }
  queue_.clear();
  // Nothing suspends between the loop's last test and this line, so on the single io_context
  // thread no item can be queued in between and left without a writer.
  writing_ = false;
}

// May be called repeatedly: closing from the writer makes a pending read fail, and read_loop()
// then calls this again.
void Session::close_now(bool reset) {
  boost::system::error_code ec;
  if (socket_.is_open()) {
    if (reset) {
      // Linger with a zero timeout makes close() send a TCP reset instead of an orderly end.
      socket_.set_option(asio::socket_base::linger(true, 0), ec);
    } else {
      socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    }
    socket_.close(ec);
  }
  if (upgraded_ && !closed_reported_) {
    // Set before the callback so that a nested call cannot report twice.
    closed_reported_ = true;
    events_.on_closed(*this);
  }
}

}  // namespace vel::testing::fake
