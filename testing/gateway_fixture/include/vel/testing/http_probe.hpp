#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "vel/client/error.hpp"

namespace vel::testing {

// A small blocking HTTP/1.1 client for tests: one request on a fresh connection to
// 127.0.0.1, the whole (de-chunked) body back.
struct HttpProbeRequest {
  std::string method = "GET";
  std::string target = "/";
  std::string body;
  std::map<std::string, std::string> headers;  // e.g. {"content-type", "application/json"}
  std::chrono::milliseconds timeout{5'000};    // the whole exchange
};

struct HttpProbeReply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names lower-case
  std::string body;
  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

Result<HttpProbeReply> http_probe(std::uint16_t port, const HttpProbeRequest& req);

// A port on 127.0.0.1 (and ::1 where this machine has it) that nothing listens on right now.
Result<std::uint16_t> pick_free_loopback_port();
// True when a listener can be bound to 127.0.0.1:<port> (and [::1]:<port> where available).
bool loopback_port_free(std::uint16_t port);

}  // namespace vel::testing
