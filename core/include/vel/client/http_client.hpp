#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// The most a reply body may hold unless the request says otherwise: far more than any JSON
// answer we ask for.
inline constexpr std::size_t kDefaultMaxResponseBody = 8 * 1024 * 1024;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent when non-empty or when the method is not GET
  // A longer reply body fails the request (HttpFailure::too_large) instead of being read on.
  std::size_t max_response_body = kDefaultMaxResponseBody;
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
  bool too_large = false;  // the reply body passed the request's limit
};

// A download written straight into a file, for bodies too large to hold: `fd` receives the
// body from its current offset. There is no limit on the whole download, only on a stall: it
// fails (timed_out) when fewer than `low_speed_bytes` a second arrive for `low_speed_time`.
struct DownloadRequest {
  std::string url;
  int fd = -1;
  // A longer body fails the download (HttpFailure::too_large) as soon as it passes the limit.
  std::uint64_t max_bytes = 0;
  std::chrono::seconds low_speed_time{30};
  long low_speed_bytes = 1;
};

struct DownloadResult {
  long status = 0;
  std::uint64_t bytes = 0;  // written to the file
};

struct HttpClientOptions {
  std::string user_agent;
  // Limit on each whole request, from sending it until its body has been read (for a
  // download, only on connecting).
  std::chrono::milliseconds timeout{30'000};
  // Certificate authorities to trust instead of the system's (a PEM file); empty: the
  // system's. Tests give the authority of their own local server here.
  std::string ca_file;
};

// The core's one HTTP client (libcurl). `perform` blocks: call it on the blocking pool.
// Proxies come from the environment as libcurl reads them (http_proxy, HTTPS_PROXY, no_proxy).
// Redirects are followed (at most 10, http and https only), except that a request made over
// https is never redirected to http: a request that carries a token (a refresh, a bearer
// header) would repeat it in the clear. Such a redirect fails the request.
class HttpClient {
 public:
  // libcurl is initialised by the first request, which fails with the reason should that fail.
  static std::expected<std::shared_ptr<HttpClient>, std::string> build(HttpClientOptions opts);

  std::expected<HttpResponse, HttpFailure> perform(const HttpRequest& req) const;
  // A GET whose body goes into req.fd. A failure to write the file is a failure of the
  // download with the system's text ("write: No space left on device (os error 28)").
  std::expected<DownloadResult, HttpFailure> download(const DownloadRequest& req) const;
  const HttpClientOptions& options() const { return opts_; }

  explicit HttpClient(HttpClientOptions opts) : opts_(std::move(opts)) {}

 private:
  HttpClientOptions opts_;
};

// "velmora-desktop/<version> (linux)"
std::string default_user_agent();

// A reply body as it may go into an error text: UTF-8 (ill-formed bytes replaced), and when it
// is longer than `max_bytes`, its first bytes up to a character boundary followed by
// "… (<n> bytes)".
std::string error_body_excerpt(std::string_view body, std::size_t max_bytes = 512);

}  // namespace vel
