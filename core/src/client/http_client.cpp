/*
 * Makes blocking HTTP requests with libcurl, gathering the body in memory (perform) or writing it
 * to the caller's descriptor (download). Each call has its own handle, error buffer and sink. The
 * write callbacks enforce the size limit and note in the sink why they stopped, which is looked at
 * before curl's own code, since curl would just report a write error. An HTTP status such as 404
 * is a result here, not a failure.
 */
#include "vel/client/http_client.hpp"

#include <cerrno>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "vel/client/build_settings.hpp"
#include "vel/client/files.hpp"
#include "vel/client/text.hpp"

namespace vel {
namespace {

// Once, at the first request rather than at start-up: it loads the TLS library's settings and
// tables, which a run that makes no request never needs.
CURLcode global_init() {
  // A function-local static, so concurrent first requests run it once. A failure is kept as well:
  // later requests get the same code.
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
  // Subtracting cannot wrap, because the body never grows past `max`. With max 10 and 8 bytes
  // held, a chunk of 2 fits and one of 3 is refused whole.
  if (bytes > sink->max - sink->out->size()) {
    sink->over = true;
    return 0;  // anything but `bytes` makes curl stop with a write error
  }
  sink->out->append(data, bytes);
  return bytes;
}

// Where a download goes: the file, and how much of it we take.
struct FileSink {
  // Borrowed from the caller: written at its current offset and not closed here.
  int fd;
  std::uint64_t max;
  std::uint64_t written = 0;
  bool over = false;
  int write_error = 0;
};

std::size_t write_to_file(char* data, std::size_t size, std::size_t n, void* sink_ptr) {
  auto* sink = static_cast<FileSink*>(sink_ptr);
  const std::size_t bytes = size * n;
  if (bytes > sink->max - sink->written) {
    sink->over = true;
    return 0;
  }
  for (std::size_t done = 0; done < bytes;) {
    const ssize_t w = ::write(sink->fd, data + done, bytes - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that returns 0 sets no errno, so EIO is recorded to keep write_error nonzero.
      sink->write_error = w < 0 ? errno : EIO;
      return 0;
    }
    done += static_cast<std::size_t>(w);
  }
  sink->written += bytes;
  return bytes;
}

bool is_https(std::string_view url) { return ascii_lower(url.substr(0, 8)) == "https://"; }

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A handle with what every request shares: the address, the user agent, the redirect rules,
// the certificate authorities, the error text buffer.
std::expected<EasyHandle, HttpFailure> new_handle(const HttpClientOptions& opts, const std::string& url,
                                                  char* errbuf) {
  if (CURLcode c = global_init(); c != CURLE_OK) return std::unexpected(HttpFailure{c, curl_easy_strerror(c)});
  EasyHandle h(curl_easy_init(), &curl_easy_cleanup);
  if (!h) return std::unexpected(HttpFailure{CURLE_FAILED_INIT, "cannot create a request"});
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, opts.user_agent.c_str());
  // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A request that starts on https may not be redirected to plain http; one that starts on http
  // may go to either.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, is_https(url) ? "https" : "http,https");
  if (!opts.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, opts.ca_file.c_str());
  // curl keeps this pointer, so the buffer must outlive the handle. Both callers declare it first,
  // and it is therefore destroyed last.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  return h;
}

// A failed transfer that is not the body limit's doing.
HttpFailure transfer_failure(CURLcode code, const std::string& url, const char* errbuf) {
  // The https address itself is an allowed protocol, so this code is taken to come from a
  // redirect.
  if (is_https(url) && code == CURLE_UNSUPPORTED_PROTOCOL)
    return HttpFailure{code, "redirect from https to a URL that is not https refused"};
  // curl does not fill the buffer for every error; the general text for the code stands in when it
  // is empty.
  std::string msg = errbuf[0] ? errbuf : curl_easy_strerror(code);
  return HttpFailure{code, std::move(msg), code == CURLE_OPERATION_TIMEDOUT};
}

}  // namespace

std::string default_user_agent() { return std::string("velmora-desktop/") + build::app_version + " (linux)"; }

std::string error_body_excerpt(std::string_view body, std::size_t max_bytes) {
  if (body.size() <= max_bytes) return utf8_lossy(body);
  // body[cut] exists, as the body is longer than max_bytes. With a limit of 5, "abcdé" (6 bytes)
  // would be cut inside the é, so the cut moves back to 4 and gives "abcd… (6 bytes)".
  std::size_t cut = max_bytes;
  // Back to the start of the character the cut falls into (continuation bytes are 10xxxxxx).
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{}… ({} bytes)", utf8_lossy(body.substr(0, cut)), body.size());
}

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::build(HttpClientOptions opts) {
  return std::make_shared<HttpClient>(std::move(opts));
}

std::expected<HttpResponse, HttpFailure> HttpClient::perform(const HttpRequest& req) const {
  char errbuf[CURL_ERROR_SIZE] = {0};
  auto h = new_handle(opts_, req.url, errbuf);
  if (!h) return std::unexpected(std::move(h.error()));
  struct curl_slist* headers = nullptr;
  for (const auto& [k, v] : req.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
  // curl copies each header string but not the list itself, so the guard has to hold it until the
  // transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers, &curl_slist_free_all);

  HttpResponse resp;
  BodySink sink{&resp.body, req.max_response_body};
  CURL* c = h->get();
  // Limits the whole request, body included, unlike the connect timeout in download.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(opts_.timeout.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // POSTFIELDS alone would send a POST; CUSTOMREQUEST puts the caller's method in its place. The
  // body is not copied, so `req` must live through the transfer, and the explicit size lets it
  // contain zero bytes.
  if (req.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    if (sink.over)
      return std::unexpected(HttpFailure{code, fmt::format("response body larger than {} bytes", sink.max), false, true});
    return std::unexpected(transfer_failure(code, req.url, errbuf));
  }
  // curl writes a long through this pointer, so `status` has to be one.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
  return resp;
}

std::expected<DownloadResult, HttpFailure> HttpClient::download(const DownloadRequest& req) const {
  char errbuf[CURL_ERROR_SIZE] = {0};
  auto h = new_handle(opts_, req.url, errbuf);
  if (!h) return std::unexpected(std::move(h.error()));
  FileSink sink{req.fd, req.max_bytes};
  CURL* c = h->get();
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opts_.timeout.count()));
  // No limit on the total time, since a large file may take long. The transfer is given up when it
  // stays below low_speed_bytes per second for low_speed_time.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, req.low_speed_bytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(req.low_speed_time.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_to_file);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    // Chunks accepted before the failure are already in the file and stay there.
    if (sink.over)
      return std::unexpected(HttpFailure{code, fmt::format("response body larger than {} bytes", sink.max), false, true});
    if (sink.write_error != 0) return std::unexpected(HttpFailure{code, "write: " + os_error_text(sink.write_error)});
    return std::unexpected(transfer_failure(code, req.url, errbuf));
  }
  DownloadResult result{0, sink.written};
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  return result;
}

}  // namespace vel
