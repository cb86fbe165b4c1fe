#pragma once

// One connection of the fake gateway: the HTTP upgrade (Beast), then one reader that never
// stops until the TCP connection ends, and one writer that drains a queue. Everything here runs
// on the fake's io_context thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "ws_wire.hpp"

namespace vel::testing::fake {

class Session;

// What a session reports to its owner.
class SessionEvents {
 public:
  virtual void on_upgraded(Session& s, std::string target, std::vector<std::pair<std::string, std::string>> headers) = 0;
  virtual void on_message(Session& s, bool binary, std::string data) = 0;
  virtual void on_ping(Session& s) = 0;
  virtual void on_pong(Session& s) = 0;
  virtual void on_close_frame(Session& s, std::uint16_t code, std::string reason) = 0;
  virtual void on_violation(Session& s, std::string what) = 0;
  virtual void on_closed(Session& s) = 0;

 protected:
  ~SessionEvents() = default;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(boost::asio::ip::tcp::socket socket, SessionEvents& events, std::size_t max_message);

  void start();
  std::size_t index() const { return index_; }
  void set_index(std::size_t i) { index_ = i; }
  bool open() const { return socket_.is_open(); }
  std::uint64_t next_seq() { return ++seq_; }
  void set_answer_pings(bool on) { answer_pings_ = on; }
  // Reads nothing after the message being delivered now; the connection stays open.
  void stop_reading() { reading_ = false; }

  // Queued writes, in order; nothing once the TCP connection is gone.
  void send(Opcode op, std::string payload);
  void send_close(std::uint16_t code, const std::string& reason);
  // Closes the TCP connection once what is queued before is written.
  void drop(bool reset);

 private:
  struct Out {
    enum class Kind { bytes, shutdown_send, drop, reset };
    Kind kind = Kind::bytes;
    std::string bytes;
  };

  boost::asio::awaitable<void> run();
  boost::asio::awaitable<void> read_loop();
  boost::asio::awaitable<void> write_loop();
  void enqueue(Out out);
  void deliver(Opcode op, std::string data);
  void close_now(bool reset);

  boost::asio::ip::tcp::socket socket_;
  SessionEvents& events_;
  std::size_t max_message_;
  boost::beast::flat_buffer buffer_;  // bytes read ahead of the frame being parsed
  std::size_t index_ = 0;
  std::uint64_t seq_ = 0;
  bool answer_pings_ = true;
  bool reading_ = true;
  bool close_sent_ = false;
  bool close_received_ = false;
  bool closed_reported_ = false;
  bool upgraded_ = false;
  bool writing_ = false;
  std::deque<Out> queue_;
};

// The completion handler for the fake's detached coroutines: reports an escaped exception on
// stderr instead of losing it.
void report_exception(std::exception_ptr e);

}  // namespace vel::testing::fake
