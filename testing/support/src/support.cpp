/*
 * Gives tests coroutine runners, scratch folders, polling, file access, environment overrides and
 * log capture. The runners start one coroutine on a fresh io_context and rethrow its exception
 * after all threads have left run(). TempDir and ScopedEnv undo their effect on destruction.
 * LogCapture collects records in a sink guarded by a mutex and hands out copies.
 */
#include "vel/testing/support.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/detached.hpp>

namespace vel::testing {

namespace asio = boost::asio;

namespace {
void spawn_and_run(asio::io_context& io, std::function<asio::awaitable<void>()> f, int threads) {
  // Set by the completion handler on whichever thread runs it, and read only after the joins, so
  // it needs no lock.
  std::exception_ptr failure;
  asio::co_spawn(io, f(), [&failure](std::exception_ptr ep) { failure = ep; });
  std::vector<std::thread> extra;
  // The calling thread is one of the runners: with threads = 4, three more are started.
  for (int i = 1; i < threads; ++i) extra.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : extra) t.join();
  if (failure) std::rethrow_exception(failure);
}
}  // namespace

void run_coro(std::function<asio::awaitable<void>()> f) {
  asio::io_context io;
  spawn_and_run(io, std::move(f), 1);
}

void run_coro_mt(std::function<asio::awaitable<void>()> f, int threads) {
  asio::io_context io(threads);
  spawn_and_run(io, std::move(f), threads);
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs a writable string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "vel-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away the owner's rights to the folder, and remove_all could not list or
  // empty it without them. Errors go to ec because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // Asked once more, so a condition that came true during the last sleep still counts.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + p.string());
  out << bytes;
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  // The value is copied because setenv may invalidate the pointer. had_ tells a variable set to an
  // empty string from one that was not set.
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    old_ = old;
  }
  if (value)
    setenv(name_.c_str(), value, 1);
  else
    unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

}  // namespace vel::testing

#include <spdlog/sinks/base_sink.h>

#include "vel/client/log.hpp"

namespace vel::testing {

namespace {
class CollectSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogCapture::Record> take() const {
    // base_sink holds this mutex while it calls sink_it_, so the copy cannot overlap with a record
    // being added.
    std::lock_guard lock(const_cast<std::mutex&>(this->mutex_));
    return records_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The message only refers to text owned by the logging call, so name and payload are copied.
    records_.push_back({msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                        std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<LogCapture::Record> records_;
};
}  // namespace

struct LogCapture::Impl {
  std::shared_ptr<CollectSink> sink = std::make_shared<CollectSink>();
  // Must follow `sink`, which its initialiser uses; it is also destroyed before this reference to
  // the sink is dropped.
  log::ScopedSink scoped{sink};
};

LogCapture::LogCapture() : impl_(std::make_unique<Impl>()) {}
LogCapture::~LogCapture() = default;

std::vector<LogCapture::Record> LogCapture::records() const { return impl_->sink->take(); }

std::vector<LogCapture::Record> LogCapture::find(std::string_view target, spdlog::level::level_enum level,
                                                 std::string_view prefix) const {
  std::vector<Record> out;
  for (auto& r : records())
    if (r.target == target && r.level == level && std::string_view(r.message).starts_with(prefix)) out.push_back(r);
  return out;
}

}  // namespace vel::testing
