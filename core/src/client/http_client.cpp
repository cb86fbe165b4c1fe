#include "vel/client/http_client.hpp"

#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "vel/client/build_settings.hpp"
#include "vel/client/text.hpp"

namespace vel {
namespace {

// Once, at the first request rather than at start-up: it loads the TLS library's settings and
// tables, which a run that makes no request never needs.
CURLcode global_init() {
  static CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

// Where the reply body goes, and how much of it we take.
struct BodySink {
  std::string* out;
  std::size_t max;
  bool over = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t n, void* sink_ptr) {
  auto* sink = static_cast<BodySink*>(sink_ptr);
  const std::size_t bytes = size * n;
  if (bytes > sink->max - sink->out->size()) {
    sink->over = true;
    return 0;  // anything but `bytes` makes curl stop with a write error
  }
  sink->out->append(data, bytes);
  return bytes;
}

bool is_https(std::string_view url) { return ascii_lower(url.substr(0, 8)) == "https://"; }

}  // namespace

std::string default_user_agent() { return std::string("velmora-desktop/") + build::app_version + " (linux)"; }

std::string error_body_excerpt(std::string_view body, std::size_t max_bytes) {
  if (body.size() <= max_bytes) return utf8_lossy(body);
  std::size_t cut = max_bytes;
  // Back to the start of the character the cut falls into (continuation bytes are 10xxxxxx).
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{}… ({} bytes)", utf8_lossy(body.substr(0, cut)), body.size());
}

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::build(HttpClientOptions opts) {
  return std::make_shared<HttpClient>(std::move(opts));
}

std::expected<HttpResponse, HttpFailure> HttpClient::perform(const HttpRequest& req) const {
  if (CURLcode c = global_init(); c != CURLE_OK) return std::unexpected(HttpFailure{c, curl_easy_strerror(c)});
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), &curl_easy_cleanup);
  if (!h) return std::unexpected(HttpFailure{CURLE_FAILED_INIT, "cannot create a request"});
  struct curl_slist* headers = nullptr;
  for (const auto& [k, v] : req.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers, &curl_slist_free_all);

  HttpResponse resp;
  BodySink sink{&resp.body, req.max_response_body};
  const bool https = is_https(req.url);
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, opts_.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(opts_.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  if (!opts_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, opts_.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (req.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    if (sink.over)
      return std::unexpected(HttpFailure{code, fmt::format("response body larger than {} bytes", sink.max), false, true});
    if (https && code == CURLE_UNSUPPORTED_PROTOCOL)
      return std::unexpected(HttpFailure{code, "redirect from https to a URL that is not https refused"});
    std::string msg = errbuf[0] ? errbuf : curl_easy_strerror(code);
    return std::unexpected(HttpFailure{code, std::move(msg), code == CURLE_OPERATION_TIMEDOUT});
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
  return resp;
}

}  // namespace vel
