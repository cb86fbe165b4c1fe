/*
 * Answers GET requests with files from one folder, using coroutines that all run on a single
 * background thread. The constructor queues the accept loop and then starts the thread; each
 * accepted connection gets its own serving coroutine, which records the path, looks up the file
 * and replies. The list of paths is shared with the calling threads and guarded by a mutex.
 * Destruction stops the context and joins the thread before the shared state is freed.
 */
#include "vel/testing/static_server.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace vel::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// The file a request path names inside `root`: no "..", no empty or "." segments.
std::optional<std::filesystem::path> file_for(const std::filesystem::path& root, std::string_view path) {
  // Drops the query, so "/a.json?v=1" names a.json. Nothing is percent-decoded: "%2e%2e" stays a
  // literal name.
  path = path.substr(0, path.find('?'));
  if (!path.starts_with('/') || path.size() < 2) return std::nullopt;
  std::filesystem::path out = root;
  for (std::string_view rest = path.substr(1); !rest.empty();) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    // A segment holds no slash, so appending it cannot replace the root the way an absolute path
    // would.
    out /= std::string(segment);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  }
  // With an error code, a missing file gives false instead of an exception.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(out, ec)) return std::nullopt;
  return out;
}

// Called as each spawned coroutine ends, with null after a normal end. Printing the error here
// keeps it from escaping io.run() and ending the program through the thread.
void report_failure(std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "static server: %s\n", ex.what());
  }
}

}  // namespace

struct StaticServer::Impl {
  asio::io_context io;  // first, so that it goes last: coroutine frames it holds own sockets
  // Already listening once constructed, so the port is known and clients can connect before the
  // thread runs.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread thread;
  const std::filesystem::path root;
  mutable std::mutex mu;
  std::vector<std::string> requests;

  explicit Impl(std::filesystem::path r) : root(std::move(r)) {}

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      // The socket moves into the coroutine's own frame, so it outlives this loop iteration.
      asio::co_spawn(io, [this, s = std::move(socket)]() mutable { return serve(std::move(s)); }, report_failure);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    // Kept across requests, because a read may already hold the start of the next one.
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request<http::empty_body> req;
      auto [ec, n] = co_await http::async_read(socket, buffer, req, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      const std::string path(req.target());
      {
        // Recorded before the reply is sent, so a client that has its answer will find its path
        // listed, 404s included. The lock is released before the next suspension.
        std::lock_guard lock(mu);
        requests.push_back(path.substr(0, path.find('?')));
      }
      http::response<http::string_body> res{http::status::not_found, req.version()};
      const auto file = req.method() == http::verb::get ? file_for(root, path) : std::nullopt;
      if (file) {
        std::ifstream in(*file, std::ios::binary);
        res.body().assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        res.result(http::status::ok);
        res.set(http::field::content_type, "application/octet-stream");
      }
      res.keep_alive(req.keep_alive());
      // Sets Content-Length, also for an empty 404, so a client on a kept-alive connection knows
      // where the reply ends.
      res.prepare_payload();
      auto [wec, written] = co_await http::async_write(socket, res, asio::as_tuple(asio::use_awaitable));
      if (wec || !req.keep_alive()) break;
    }
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
  }
};

StaticServer::StaticServer(std::filesystem::path root) : impl_(std::make_unique<Impl>(std::move(root))) {
  // Queued before the thread starts: run() returns at once when there is no work.
  asio::co_spawn(impl_->io, [impl = impl_.get()] { return impl->accept_loop(); }, report_failure);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

StaticServer::~StaticServer() {
  // Does not wait for open connections; their suspended coroutines are destroyed with the context.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t StaticServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string StaticServer::url(std::string_view name) const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/" + std::string(name);
}

std::vector<std::string> StaticServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

// Matches whole recorded paths, which start with a slash and have no query: "/latest.json" counts,
// "latest.json" gives 0.
std::size_t StaticServer::count(std::string_view path) const {
  const auto all = requests();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), path));
}

}  // namespace vel::testing
