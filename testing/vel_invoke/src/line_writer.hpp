#pragma once

// vel-invoke's output: one compact JSON object per line, each written whole and flushed, from
// any thread.
//   {"command":…,"ok":true,"value":…}  {"command":…,"ok":false,"error":"…"}
//   {"event":…,"payload":…}            {"wait":…,"ok":true|false}

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vel::invoke {

class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}

  void command_ok(std::string_view command, const nlohmann::ordered_json& value);
  void command_failed(std::string_view command, std::string_view error);
  // `payload_json` is the payload already written as compact JSON.
  void event(std::string_view name, std::string_view payload_json);
  void wait(std::string_view name, bool ok);

 private:
  void write_line(std::string_view line);

  std::mutex mutex_;
  std::ostream& out_;
};

// Compact JSON; text that is not UTF-8 is written with U+FFFD in its place (never throws).
std::string compact(const nlohmann::ordered_json& v);

}  // namespace vel::invoke
