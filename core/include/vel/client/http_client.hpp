#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vel {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent when non-empty or when the method is not GET
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// A transport failure (no answer at all): curl's code and its description.
struct HttpFailure {
  int code = 0;
  std::string message;
  bool timed_out = false;
};

struct HttpClientOptions {
  std::string user_agent;
  // Limit on each whole request, from sending it until its body has been read.
  std::chrono::milliseconds timeout{30'000};
};

// The core's one HTTP client (libcurl). `perform` blocks: call it on the blocking pool.
// Proxies come from the environment as libcurl reads them (http_proxy, HTTPS_PROXY, no_proxy).
class HttpClient {
 public:
  // Fails with the reason when libcurl cannot be initialised.
  static std::expected<std::shared_ptr<HttpClient>, std::string> build(HttpClientOptions opts);

  std::expected<HttpResponse, HttpFailure> perform(const HttpRequest& req) const;
  const HttpClientOptions& options() const { return opts_; }

  explicit HttpClient(HttpClientOptions opts) : opts_(std::move(opts)) {}

 private:
  HttpClientOptions opts_;
};

// "velmora-desktop/<version> (linux)"
std::string default_user_agent();

}  // namespace vel
