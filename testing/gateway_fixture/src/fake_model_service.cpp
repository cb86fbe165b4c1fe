/*
 * Serves HTTP on one io thread with coroutines: the accept loop starts a session per connection,
 * and a session reads, records and answers requests for as long as the connection is kept alive. A
 * chat completion takes its script from the queue or the default and goes out as an error, one
 * JSON object or a chunked event stream. Test threads share scripts and records with the io thread
 * under one mutex, and a change counter with a condition variable tells waiting tests that a
 * record moved on. Held streams are known to the io thread alone, so a release is posted there.
 */
#include "vel/testing/fake_model_service.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "vel/client/text.hpp"

namespace vel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::as_tuple;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

std::ostream& operator<<(std::ostream& os, StreamState s) {
  switch (s) {
    case StreamState::streaming: return os << "streaming";
    case StreamState::paused: return os << "paused";
    case StreamState::completed: return os << "completed";
    case StreamState::client_closed: return os << "client_closed";
  }
  return os << "?";
}

std::ostream& operator<<(std::ostream& os, const ModelToolResult& r) {
  return os << "{call_id: " << r.call_id << ", content: " << r.content << "}";
}

namespace {

using Request = http::request<http::string_body>;
using RecordPtr = std::shared_ptr<ModelRequest>;

// A message's content as text: a string as it is, text parts joined.
std::string content_text(const nlohmann::json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (!content.is_array()) return text;
  // Parts without a string "text" are passed over:
  // [{"text":"a"},{"type":"image_url"},{"text":"b"}] gives "ab".
  for (const auto& part : content) {
    if (!part.is_object()) continue;
    auto t = part.find("text");
    if (t != part.end() && t->is_string()) text += t->get<std::string>();
  }
  return text;
}

// A tool message without a usable id or content still yields an entry with that field empty, so
// the results keep the number and order of the tool messages.
std::vector<ModelToolResult> tool_results_of(const nlohmann::json& body) {
  std::vector<ModelToolResult> out;
  auto messages = body.find("messages");
  if (messages == body.end() || !messages->is_array()) return out;
  for (const auto& m : *messages) {
    if (!m.is_object()) continue;
    auto role = m.find("role");
    if (role == m.end() || *role != "tool") continue;
    ModelToolResult r;
    auto id = m.find("tool_call_id");
    if (id != m.end() && id->is_string()) r.call_id = id->get<std::string>();
    auto content = m.find("content");
    if (content != m.end()) r.content = content_text(*content);
    out.push_back(std::move(r));
  }
  return out;
}

// The record keeps the target uncut, so the prefix test also counts one with a query, such as
// /v1/chat/completions?x=1. Requests answered with an error count too.
bool is_chat(const ModelRequest& r) { return r.method == "POST" && r.target.starts_with("/v1/chat/completions"); }

constexpr const char* kNotFound = R"({"error":{"message":"not found","type":"invalid_request_error"}})";
constexpr const char* kBadJson = R"({"error":{"message":"request body is not a JSON object","type":"invalid_request_error"}})";

}  // namespace

// options_ and port_ are set before the thread starts and only read afterwards, so they need no
// lock. Scripts, records and changes_ are read and written under mu_.
struct FakeModelService::Impl {
  // First, so that it is destroyed last: the coroutine frames it still holds go with it.
  asio::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  std::thread thread_;
  FakeModelServiceOptions options_;
  std::uint16_t port_ = 0;
  std::atomic<std::uint64_t> reply_counter_{0};

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  ModelScript default_script_;
  // Each script with the answers it still has to give. The count is never 0 here: enqueue() drops
  // zero and next_script() removes an entry that reaches it.
  std::deque<std::pair<ModelScript, std::size_t>> queue_;
  // Shared with the coroutine answering the request, so clearing the list in the middle of an
  // answer leaves that coroutine a valid record, which no longer shows in requests().
  std::vector<RecordPtr> records_;
  std::uint64_t changes_ = 0;  // bumped on every change to records_, for waiters

  std::set<asio::steady_timer*> paused_;  // io thread only

  // The loop has to stop before the join, or run() would go on waiting for connections. The thread
  // is not joinable when start() failed before creating it.
  ~Impl() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Changes a record under the lock and wakes the waiters after letting go of it. `f` must not
  // call anything that takes mu_, which is not recursive.
  template <class F>
  void update(const RecordPtr& rec, F&& f) {
    {
      std::lock_guard lock(mu_);
      f(*rec);
      ++changes_;
    }
    cv_.notify_all();
  }

  // Fills the record before it enters the list, so parsing a large body does not hold the lock.
  // From then on it is changed through update().
  RecordPtr record(const Request& req) {
    auto rec = std::make_shared<ModelRequest>();
    rec->method = std::string(req.method_string());
    rec->target = std::string(req.target());
    for (const auto& f : req) rec->headers[vel::ascii_lower(f.name_string())] = std::string(f.value());
    rec->body = req.body();
    rec->json = nlohmann::json::parse(rec->body, nullptr, false);
    // Null instead of discarded lets tests handle the field as ordinary JSON, and chat() answers
    // 400 because null is not an object.
    if (rec->json.is_discarded()) rec->json = nullptr;
    if (rec->json.is_object()) {
      auto it = rec->json.find("stream");
      rec->stream = it != rec->json.end() && it->is_boolean() && it->get<bool>();
      rec->tool_results = tool_results_of(rec->json);
    }
    {
      std::lock_guard lock(mu_);
      records_.push_back(rec);
      ++changes_;
    }
    cv_.notify_all();
    return rec;
  }

  // Uses up one answer of the front entry: with A queued twice and B once, four calls give A, A, B
  // and the default. The result is a copy, so set_script() or reset() does not alter an answer
  // under way.
  ModelScript next_script() {
    std::lock_guard lock(mu_);
    if (queue_.empty()) return default_script_;
    ModelScript s = queue_.front().first;
    if (--queue_.front().second == 0) queue_.pop_front();
    return s;
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, sock] = co_await acceptor_.async_accept(as_tuple(use_awaitable));
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) co_return;
      if (ec) continue;
      // A coroutine per connection keeps a held stream from blocking the others. The empty handler
      // drops an exception, which then ends that session only.
      asio::co_spawn(
          io_, [this, s = std::move(sock)]() mutable { return session(std::move(s)); }, [](std::exception_ptr) {});
    }
  }

  asio::awaitable<void> session(tcp::socket sock) {
    beast::tcp_stream stream(std::move(sock));
    // Lives across requests because a read can take in the first bytes of the next one, which the
    // next turn must find.
    beast::flat_buffer buf;
    for (;;) {
      http::request_parser<http::string_body> parser;
      // Beast's default for requests is 1 MB, which a long conversation can pass. A body over the
      // limit fails the read, so the connection ends with no answer and no record.
      parser.body_limit(64 * 1024 * 1024);
      auto [ec, n] = co_await http::async_read(stream, buf, parser, as_tuple(use_awaitable));
      if (ec) break;
      Request req = parser.release();
      const bool keep = req.keep_alive();
      const bool ok = co_await answer(stream, req);
      if (!ok || !keep) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  }

  asio::awaitable<bool> answer(beast::tcp_stream& stream, const Request& req) {
    // Recorded before routing, so unknown paths and bad bodies show up in requests() as well.
    auto rec = record(req);
    std::string path(req.target());
    path = path.substr(0, path.find('?'));
    if (req.method() == http::verb::post && path == "/v1/chat/completions") co_return co_await chat(stream, req, rec);
    if (req.method() == http::verb::get && path == "/v1/models") {
      co_return co_await write_json(stream, req, rec, 200, models_object(options_.model_id).dump());
    }
    co_return co_await write_json(stream, req, rec, 404, kNotFound);
  }

  asio::awaitable<bool> write_json(beast::tcp_stream& stream, const Request& req, const RecordPtr& rec,
                                   unsigned status, std::string body) {
    http::response<http::string_body> res{static_cast<http::status>(status), req.version()};
    res.set(http::field::content_type, "application/json");
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    // Derives Content-Length from the body, so it has to follow the assignment above.
    res.prepare_payload();
    // Recorded before the write: the client can have read the whole answer before this
    // coroutine resumes, and whoever got the answer must find the request complete.
    update(rec, [&](ModelRequest& r) {
      r.status = status;
      r.state = StreamState::completed;
    });
    auto [ec, n] = co_await http::async_write(stream, res, as_tuple(use_awaitable));
    // Takes back the state set before the write, so a waiter may see completed first and
    // client_closed after it.
    if (ec) update(rec, [](ModelRequest& r) { r.state = StreamState::client_closed; });
    co_return !ec;
  }

  asio::awaitable<bool> chat(beast::tcp_stream& stream, const Request& req, const RecordPtr& rec) {
    // Checked before next_script(), so a bad body uses up no queued script.
    if (!rec->json.is_object()) co_return co_await write_json(stream, req, rec, 400, kBadJson);
    ModelScript script = next_script();
    // A scripted error is sent as plain JSON even when the request asked for a stream; pause and
    // delay do not apply to it.
    if (script.error) co_return co_await write_json(stream, req, rec, script.error->status, script.error->body);

    ReplyIds ids;
    ids.id = fmt::format("chatcmpl-fake-{}", ++reply_counter_);
    auto model = rec->json.find("model");
    // Echoes the model asked for, so one service can answer for several; the configured id is used
    // only when the request names none as a string.
    ids.model = model != rec->json.end() && model->is_string() ? model->get<std::string>() : options_.model_id;
    ids.created = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (!rec->stream) co_return co_await write_json(stream, req, rec, 200, completion_object(script, ids).dump());
    co_return co_await stream_reply(stream, req, rec, script, ids);
  }

  asio::awaitable<bool> stream_reply(beast::tcp_stream& stream, const Request& req, const RecordPtr& rec,
                                     const ModelScript& script, const ReplyIds& ids) {
    // Marks the record and returns false, which makes session() drop the connection instead of
    // reading another request from it.
    auto closed = [&] {
      update(rec, [](ModelRequest& r) { r.state = StreamState::client_closed; });
      return false;
    };
    http::response<http::empty_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "text/event-stream");
    res.set(http::field::cache_control, "no-cache");
    res.keep_alive(req.keep_alive());
    // Must be set before the header is written, since the header announces the chunks that are
    // then written by hand below.
    res.chunked(true);
    http::response_serializer<http::empty_body> sr{res};
    auto [hec, hn] = co_await http::async_write_header(stream, sr, as_tuple(use_awaitable));
    update(rec, [](ModelRequest& r) { r.status = 200; });
    if (hec) co_return closed();

    std::size_t deltas = 0;
    bool held = false;
    for (const auto& ev : sse_events(script, ids)) {
      // The default reply has 26 characters, so 4 deltas of up to 8. A pause after 2 holds before
      // the third, after 4 before the finish chunk, after 5 never, and after 0 before the first
      // event. `held` is needed because events that are not deltas leave the count unchanged, and
      // the stream would stop again at each.
      if (script.pause_after_chunks && !held && deltas == *script.pause_after_chunks) {
        held = true;
        if (!co_await hold(stream, rec)) co_return closed();
      }
      if (ev.is_delta && script.chunk_delay.count() > 0) {
        if (!co_await wait_or_closed(stream, script.chunk_delay)) co_return closed();
      }
      auto [ec, n] = co_await asio::async_write(stream, http::make_chunk(asio::buffer(ev.text)), as_tuple(use_awaitable));
      if (ec) co_return closed();
      if (ev.is_delta) {
        ++deltas;
        // Counted after the write succeeded, so a test can have received a delta shortly before
        // the record shows it.
        update(rec, [deltas](ModelRequest& r) { r.deltas_sent = deltas; });
      }
    }
    // Recorded before the last write, as in write_json.
    update(rec, [](ModelRequest& r) { r.state = StreamState::completed; });
    // The empty last chunk ends the body; without it a client on a kept-alive connection would
    // wait for more.
    auto [ec, n] = co_await asio::async_write(stream, http::make_chunk_last(), as_tuple(use_awaitable));
    if (ec) co_return closed();
    co_return true;
  }

  // Waits `delay`; false when the client closed its end meanwhile (it sends nothing else
  // while its request is being answered, so readable means gone).
  asio::awaitable<bool> wait_or_closed(beast::tcp_stream& stream, std::chrono::milliseconds delay) {
    asio::steady_timer timer(io_, delay);
    // Whichever wait finishes first cancels the other, and index 0 means the timer did.
    auto r = co_await (timer.async_wait(as_tuple(use_awaitable)) ||
                       stream.socket().async_wait(tcp::socket::wait_read, as_tuple(use_awaitable)));
    co_return r.index() == 0;
  }

  asio::awaitable<bool> hold(beast::tcp_stream& stream, const RecordPtr& rec) {
    // With the latest possible expiry the gate does not open by itself; it opens when
    // release_paused() cancels it.
    asio::steady_timer gate(io_, asio::steady_timer::time_point::max());
    // Entered before the state turns to paused, so a test that sees the pause and releases it
    // finds this timer in the set.
    paused_.insert(&gate);
    update(rec, [](ModelRequest& r) { r.state = StreamState::paused; });
    // Cancelling the gate ends its wait with an error. as_tuple makes that an ordinary result, so
    // it wins with index 0; thrown as an exception it would count as a failure, and the operator
    // would go on waiting for the socket.
    auto r = co_await (gate.async_wait(as_tuple(use_awaitable)) ||
                       stream.socket().async_wait(tcp::socket::wait_read, as_tuple(use_awaitable)));
    // Taken out on either outcome, before the timer goes away with this frame.
    paused_.erase(&gate);
    if (r.index() != 0) co_return false;
    update(rec, [](ModelRequest& r) { r.state = StreamState::streaming; });
    co_return true;
  }
};

Result<std::unique_ptr<FakeModelService>> FakeModelService::start(FakeModelServiceOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options_ = std::move(options);
  boost::system::error_code ec;
  const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl->acceptor_.open(ep.protocol(), ec);
  // Each step runs only if the ones before it succeeded, so `ec` keeps the first failure.
  if (!ec) impl->acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl->acceptor_.bind(ep, ec);
  if (!ec) impl->acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(CoreError::internal("fake model service cannot listen: " + ec.message()));
  // Binding to port 0 let the system choose, so the real port is known only now.
  impl->port_ = impl->acceptor_.local_endpoint().port();
  Impl* raw = impl.get();
  // Spawned before the thread starts, because run() returns at once when the context has no work.
  // Clients can connect already, as the acceptor is listening.
  asio::co_spawn(raw->io_, [raw] { return raw->accept_loop(); }, [](std::exception_ptr) {});
  raw->thread_ = std::thread([raw] {
    for (;;) {
      try {
        // run() rethrows what a handler threw and may simply be called again; a normal return
        // means the context was stopped or ran out of work.
        raw->io_.run();
        return;
      } catch (...) {
        // A handler that threw must not take the test program down; keep serving.
      }
    }
  });
  // The constructor is private, so make_unique cannot reach it. Moving the pointer leaves Impl
  // where it is, and `raw` stays valid in the thread.
  return std::unique_ptr<FakeModelService>(new FakeModelService(std::move(impl)));
}

FakeModelService::FakeModelService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
FakeModelService::~FakeModelService() = default;

std::uint16_t FakeModelService::port() const { return impl_->port_; }
std::string FakeModelService::base_url() const { return fmt::format("http://127.0.0.1:{}/v1", impl_->port_); }
const std::string& FakeModelService::model_id() const { return impl_->options_.model_id; }

void FakeModelService::set_script(ModelScript script) {
  std::lock_guard lock(impl_->mu_);
  impl_->default_script_ = std::move(script);
}

void FakeModelService::enqueue(ModelScript script, std::size_t times) {
  // A stored 0 would wrap round to the largest size_t when next_script() decrements it, and the
  // script would stay at the front.
  if (times == 0) return;
  std::lock_guard lock(impl_->mu_);
  impl_->queue_.emplace_back(std::move(script), times);
}

void FakeModelService::reset() {
  {
    std::lock_guard lock(impl_->mu_);
    impl_->default_script_ = ModelScript{};
    impl_->queue_.clear();
    impl_->records_.clear();
    ++impl_->changes_;
  }
  // Only posts the release, so streams may still be held when reset() returns. They finish with
  // the script they started with, and their records are no longer listed.
  release_paused();
}

std::vector<ModelRequest> FakeModelService::requests() const {
  std::lock_guard lock(impl_->mu_);
  std::vector<ModelRequest> out;
  out.reserve(impl_->records_.size());
  // Deep copies, so the caller's snapshot does not change while answers go on.
  for (const auto& r : impl_->records_) out.push_back(*r);
  return out;
}

std::vector<ModelRequest> FakeModelService::chat_requests() const {
  auto all = requests();
  std::erase_if(all, [](const ModelRequest& r) { return !is_chat(r); });
  return all;
}

void FakeModelService::clear_requests() {
  std::lock_guard lock(impl_->mu_);
  impl_->records_.clear();
  ++impl_->changes_;
}

bool FakeModelService::wait_until(const std::function<bool(const std::vector<ModelRequest>&)>& pred,
                                  std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(impl_->mu_);
      // Read before the snapshot is taken. If `seen` is 5 and a request arrives while the
      // predicate runs, the counter is 6 and the wait below returns at once instead of missing it.
      seen = impl_->changes_;
    }
    // The predicate runs without the lock, so it may call back into this service.
    if (pred(requests())) return true;
    std::unique_lock lock(impl_->mu_);
    // Times out only if nothing changed since `seen`. The predicate has run by then, so even a
    // zero limit tests it once.
    if (!impl_->cv_.wait_until(lock, deadline, [&] { return impl_->changes_ != seen; })) return false;
  }
}

bool FakeModelService::wait_for_chat_requests(std::size_t n, std::chrono::milliseconds limit) const {
  // Counts arrivals: the answers may still be streaming when this returns true.
  return wait_until([n](const auto& rs) { return static_cast<std::size_t>(std::ranges::count_if(rs, is_chat)) >= n; },
                    limit);
}

bool FakeModelService::wait_for_paused(std::chrono::milliseconds limit) const {
  return wait_until(
      [](const auto& rs) { return std::ranges::any_of(rs, [](const auto& r) { return r.state == StreamState::paused; }); },
      limit);
}

void FakeModelService::release_paused() {
  // The timers and their set are not guarded by a lock, so the work moves to the io thread.
  // cancel() only queues the waits' completions, so hold() erases its entry after this loop, not
  // during it.
  asio::post(impl_->io_, [impl = impl_.get()] {
    for (auto* t : impl->paused_) t->cancel();
  });
}

}  // namespace vel::testing
