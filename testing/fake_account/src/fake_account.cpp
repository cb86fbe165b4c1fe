// The fake account service itself: its thread, the accept loop, one coroutine per connection
// (HTTP/1.1 with keep-alive), the records, and the choice between a script and the built-in
// service.

#include "vel/testing/fake_account.hpp"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "builtin_service.hpp"

namespace vel::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a blank, %XX a byte (kept as is when malformed).
std::string form_decode(std::string_view s) {
  // The bound on i + 2 keeps a cut-off escape at the end literal: "%41%2" gives "A%2".
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits on & and = before decoding, so an encoded %26 or %3D stays inside its value. Order and
// duplicates are kept, empty parts dropped: "a=1&&b&c=x=y" gives a with "1", b with "" and c with
// "x=y".
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view q) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!q.empty()) {
    const auto amp = q.find('&');
    std::string_view part = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    if (part.empty()) continue;
    const auto eq = part.find('=');
    out.emplace_back(form_decode(part.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : form_decode(part.substr(eq + 1)));
  }
  return out;
}

AccountRequest record_of(const http::request<http::string_body>& req) {
  AccountRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  const auto q = r.target.find('?');
  r.path = r.target.substr(0, q);
  if (q != std::string::npos) r.query = parse_query(std::string_view(r.target).substr(q + 1));
  for (const auto& field : req) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  r.body = req.body();
  return r;
}

// Completion handler of the coroutines, with a null pointer when one ended normally. Stopping a
// std::exception here keeps io.run() going, so a script handler that throws one costs only its own
// connection.
void report_exception(std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "fake account service: %s\n", ex.what());
  }
}

// A script for one method and path: a handler, or replies used in order (the last repeats).
struct Script {
  AccountHandler handler;
  std::vector<AccountReply> sequence;
  std::size_t next = 0;

  AccountReply answer(const AccountRequest& r) {
    if (handler) return handler(r);
    // Needs a non-empty sequence, or size() - 1 would wrap; on_sequence() sees to that. Three
    // replies are used as 0, 1, 2, 2 and so on.
    const auto i = std::min(next, sequence.size() - 1);
    ++next;
    return sequence[i];
  }
};

}  // namespace

// State shared by the service thread and the threads of its user. requests, scripts and silent are
// guarded by mu; port and base_url are set before the service thread starts and not changed after,
// so they are read without it.
struct FakeAccountService::Impl {
  // Declared first so that it goes last: coroutine frames it still holds own sockets.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::uint16_t port = 0;
  const FakeAccountOptions options;
  std::string base_url;
  // Keeps a reference to options, which must therefore be declared above it.
  fake::BuiltinService builtin{options};

  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::vector<AccountRequest> requests;
  std::map<std::pair<std::string, std::string>, Script> scripts;
  bool silent = false;

  explicit Impl(FakeAccountOptions o) : options(std::move(o)) {}

  void start() {
    const tcp::endpoint endpoint(asio::ip::make_address(options.address), options.port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    // Asks the socket, since port 0 in the options lets the system pick one.
    port = acceptor.local_endpoint().port();
    base_url = "http://" + options.address + ":" + std::to_string(port);
    // Queued before the thread starts: io.run() returns at once when it has no work.
    asio::co_spawn(io, [this] { return accept_loop(); }, report_exception);
    thread = std::thread([this] { io.run(); });
  }

  // Stopping leaves suspended coroutines where they are; their frames go when io is destroyed. The
  // join waits for a handler that is still running.
  void stop() {
    io.stop();
    if (thread.joinable()) thread.join();
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) {
        // A closed or cancelled acceptor ends the loop; after another error accepting goes on.
        if (!acceptor.is_open() || ec == asio::error::operation_aborted) co_return;
        continue;
      }
      // The lambda is no coroutine itself: serve() takes the socket by value, so the coroutine
      // frame owns it and closes it when it ends.
      asio::co_spawn(
          io, [this, s = std::move(socket)]() mutable { return serve(std::move(s)); }, report_exception);
    }
  }

  // The reply for a request: its script when there is one, else the built-in service. Runs
  // outside the lock, so a handler may read the records.
  AccountReply choose(const AccountRequest& r) {
    std::unique_lock lock(mu);
    if (silent) return AccountReply::silence();
    auto it = scripts.find({r.method, r.path});
    if (it == scripts.end()) {
      lock.unlock();
      return builtin.answer(r, base_url);
    }
    if (it->second.handler) {
      // Copied, as on() or clear() may replace or erase the script once the lock is gone.
      AccountHandler h = it->second.handler;
      lock.unlock();
      return h(r);
    }
    // Still under the lock, because answering from a sequence advances its position.
    return it->second.answer(r);
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    // Kept across requests: a read may take in bytes of the next one, which the next pass needs.
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> req;
      auto [ec, n] = co_await http::async_read(socket, buffer, req, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      AccountRequest record = record_of(req);
      {
        // Recorded before the reply is chosen, so a handler finds its own request in the records,
        // and a client that has its answer has already been counted.
        std::lock_guard lock(mu);
        requests.push_back(record);
      }
      changed.notify_all();

      AccountReply reply = choose(record);
      if (reply.silent) {
        // Hold the connection until the client gives up on it.
        char byte = 0;
        co_await socket.async_read_some(asio::buffer(&byte, 1), asio::as_tuple(asio::use_awaitable));
        co_return;
      }
      if (reply.delay.count() > 0) {
        // A timer and not a sleep: one thread serves every connection, and the others go on during
        // the delay.
        asio::steady_timer timer(io, reply.delay);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      http::response<http::string_body> res{static_cast<http::status>(reply.status), req.version()};
      res.set(http::field::server, "vel-fake-account");
      if (!reply.content_type.empty()) res.set(http::field::content_type, reply.content_type);
      res.keep_alive(req.keep_alive());
      res.body() = std::move(reply.body);
      // Sets Content-Length from the body, so it comes after the body is in place.
      res.prepare_payload();
      auto [wec, written] = co_await http::async_write(socket, res, asio::as_tuple(asio::use_awaitable));
      if (wec || !req.keep_alive()) break;
    }
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
  }
};

FakeAccountService::FakeAccountService(FakeAccountOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->start();
}

// The thread uses the members of Impl and must be joined before they go.
FakeAccountService::~FakeAccountService() { impl_->stop(); }

std::uint16_t FakeAccountService::port() const { return impl_->port; }
std::string FakeAccountService::base_url() const { return impl_->base_url; }

void FakeAccountService::on(std::string method, std::string path, AccountHandler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->scripts[{std::move(method), std::move(path)}] = Script{std::move(handler), {}, 0};
}

void FakeAccountService::on(std::string method, std::string path, AccountReply reply) {
  on_sequence(std::move(method), std::move(path), {std::move(reply)});
}

// Replaces whatever was scripted for this method and path, and starts at the first reply.
void FakeAccountService::on_sequence(std::string method, std::string path, std::vector<AccountReply> replies) {
  if (replies.empty()) replies.push_back(AccountReply::error(500, "empty_script"));
  std::lock_guard lock(impl_->mu);
  impl_->scripts[{std::move(method), std::move(path)}] = Script{nullptr, std::move(replies), 0};
}

void FakeAccountService::clear(std::string_view method, std::string_view path) {
  std::lock_guard lock(impl_->mu);
  impl_->scripts.erase({std::string(method), std::string(path)});
}

// Wins over scripts and the built-in service alike; requests are still recorded.
void FakeAccountService::set_silent(bool silent) {
  std::lock_guard lock(impl_->mu);
  impl_->silent = silent;
}

// Takes a number from the counter that device codes use too: on a fresh service it gives at-1 and
// rt-1, and the next device code is dc-2.
IssuedPair FakeAccountService::issue_tokens() { return impl_->builtin.issue_tokens(); }

bool FakeAccountService::access_token_known(std::string_view token) const {
  return impl_->builtin.access_token_known(token);
}

std::vector<AccountRequest> FakeAccountService::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

std::vector<AccountRequest> FakeAccountService::requests(std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<AccountRequest> out;
  for (const auto& r : impl_->requests) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

std::size_t FakeAccountService::count(std::string_view path) const { return requests(path).size(); }

// Counts from the start of the service, not from the call, so requests that came earlier can
// satisfy it at once. A true result means received, not yet answered.
bool FakeAccountService::wait_requests(std::string_view path, std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->changed.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& r : impl_->requests) seen += r.path == path ? 1 : 0;
    return seen >= n;
  });
}

}  // namespace vel::testing
