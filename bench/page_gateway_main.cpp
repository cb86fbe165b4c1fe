// The page benchmark's gateway helper: the scripted fake gateway with the page's answers and a
// streamer for each chat.send (see page_gateway.hpp). Prints "url <ws url>" once it listens,
// then "streamed <json>" after each run's final; runs until it is ended.
//
//   page_gateway --deltas=500 --rate=50 --hold-file=/tmp/x/hold-ms

#include <charconv>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "page_gateway.hpp"

int main(int argc, char** argv) {
  vel::bench::StreamPlan plan;
  std::filesystem::path hold_file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    bool ok = true;
    if (a.starts_with("--deltas=")) {
      const auto v = a.substr(9);
      ok = std::from_chars(v.data(), v.data() + v.size(), plan.deltas).ec == std::errc();
    } else if (a.starts_with("--rate=")) {
      const auto v = a.substr(7);
      ok = std::from_chars(v.data(), v.data() + v.size(), plan.per_second).ec == std::errc() && plan.per_second > 0;
    } else if (a.starts_with("--hold-file=")) {
      hold_file = a.substr(12);
    } else {
      ok = false;
    }
    if (!ok) {
      fmt::print(stderr, "usage: page_gateway [--deltas=N] [--rate=PER_S] [--hold-file=PATH]\n");
      return 2;
    }
  }
  std::mutex out;
  vel::bench::PageGateway gateway(plan, hold_file, [&out](const vel::bench::Streamed& s) {
    std::lock_guard lock(out);
    fmt::print("streamed {}\n", s.to_json().dump());
    std::fflush(stdout);
  });
  {
    std::lock_guard lock(out);
    fmt::print("url {}\n", gateway.url());
    std::fflush(stdout);
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
