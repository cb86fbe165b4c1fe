#pragma once

// The last answers of a command-line listing, kept while the files it reads stay as they were.
// A run of the gateway's command line takes seconds and most of a core for lists that rarely
// change (a channel's pairing requests, the plugins); a reading is kept under its key with the
// stamps its files had just before the run, and served again while they still have them and it
// has not run out. A file that changes while the run is under way makes the next call run
// again: its stamp no longer matches the one taken before.
//
//   co_return co_await readings.read(key, {store, config}, fresh, run_the_listing,
//                                     [](const List&) { return Clock::now() + 10min; });

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "vel/async/mutex.hpp"
#include "vel/client/error.hpp"

namespace vel::gateway {

// What tells a file's change without reading it; all zero for a file that is not there.
struct FileStamp {
  bool exists = false;
  std::uintmax_t size = 0;
  std::int64_t modified_ns = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamps of `files`, in their order.
std::vector<FileStamp> file_stamps(const std::vector<std::filesystem::path>& files);

template <class T>
class CliReadings {
 public:
  using Clock = std::chrono::steady_clock;

  // The reading kept under `key` when its files had `stamps`, unless it ran out by `now`.
  std::optional<T> find(const std::string& key, const std::vector<FileStamp>& stamps,
                        Clock::time_point now = Clock::now()) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.stamps != stamps || now >= it->second.until) return std::nullopt;
    return it->second.value;
  }

  void keep(const std::string& key, std::vector<FileStamp> stamps, T value, Clock::time_point until) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(key, Entry{std::move(stamps), std::move(value), until});
  }

  // Everything kept: the next call of every key runs.
  void forget() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

  // The reading kept under `key` while `files` are as they were and it has not run out;
  // otherwise (and always when `fresh`) `run()`'s answer (an awaitable Result<T>), kept until
  // `until(value)` when it is one. One call at a time: a second caller waits for the first
  // caller's reading instead of starting the same run beside it. An empty key keeps nothing.
  template <class Run, class Until>
  boost::asio::awaitable<Result<T>> read(std::string key, std::vector<std::filesystem::path> files, bool fresh,
                                         Run run, Until until) {
    auto turn = co_await turn_.lock();
    const auto stamps = file_stamps(files);
    if (!fresh && !key.empty())
      if (auto kept = find(key, stamps)) co_return std::move(*kept);
    Result<T> answer = co_await run();
    if (answer && !key.empty()) keep(key, stamps, *answer, until(*answer));
    co_return answer;
  }

 private:
  struct Entry {
    std::vector<FileStamp> stamps;
    T value;
    Clock::time_point until;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  async::AsyncMutex turn_;
};

}  // namespace vel::gateway
