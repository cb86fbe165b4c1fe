#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace vel::testing {

// Runs a coroutine on a fresh io_context until everything on it is done; rethrows what the
// coroutine threw. Use EXPECT_* inside and ASSERT_* after.
void run_coro(std::function<boost::asio::awaitable<void>()> f);
// The same on an io_context run by `threads` threads.
void run_coro_mt(std::function<boost::asio::awaitable<void>()> f, int threads);

// A scratch folder removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Asks `done` until it says yes or `limit` has passed; its last answer.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

std::string read_file(const std::filesystem::path& p);
// Writes `bytes` to `p`, creating its folders; throws when it cannot.
void write_file(const std::filesystem::path& p, const std::string& bytes);

// Sets an environment variable for the lifetime of this object (unset when value is null).
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace vel::testing

#include <memory>
#include <mutex>
#include <vector>

#include <spdlog/common.h>

namespace vel::testing {

// Captures what every logger writes while it lives.
class LogCapture {
 public:
  struct Record {
    spdlog::level::level_enum level;
    std::string target;
    std::string message;
  };
  LogCapture();
  ~LogCapture();
  std::vector<Record> records() const;
  // Records of a target at a level whose message starts with `prefix`.
  std::vector<Record> find(std::string_view target, spdlog::level::level_enum level, std::string_view prefix) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vel::testing
