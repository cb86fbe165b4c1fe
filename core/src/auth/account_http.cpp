/*
 * Builds the GET and JSON POST requests of the account service and maps failures to CoreError.
 * Both builders hand the request to perform, which runs the HTTP client on the blocking pool and
 * passes on a reply without judging its status. Callers therefore check is_success themselves and
 * can give an error body to server_error_to_core, while failures without a reply arrive already
 * mapped.
 */
#include "vel/auth/account_http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include "blocking_call.hpp"
#include "vel/client/build_settings.hpp"
#include "vel/client/json.hpp"
#include "vel/client/text.hpp"

namespace vel::auth {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// The error body of the service: {"error": text, "message"?: text}, other keys skipped.
struct ServerError {
  std::string error;
  std::string message;
};

// Demands an object with a string "error". A missing "message" leaves that text empty, but one of
// another type rejects the whole body: {"error": "x", "message": 5} gives nullopt.
std::optional<ServerError> read_server_error(std::string_view body) {
  auto v = vel::json::parse_strict(body);
  if (!v || !v->is_object()) return std::nullopt;
  auto code = v->find("error");
  if (code == v->end() || !code->is_string()) return std::nullopt;
  ServerError out{code->get_ref<const std::string&>(), {}};
  if (auto msg = v->find("message"); msg != v->end()) {
    if (!msg->is_string()) return std::nullopt;
    out.message = msg->get_ref<const std::string&>();
  }
  return out;
}

// The curl codes of a connection that could not be made: name or proxy resolution, TCP
// connect, TLS handshake and certificate, proxy tunnel.
bool is_connect_failure(int code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

// A plain function, so that the job's lambda is not a temporary inside a co_await (see the
// g++ 12 note in blocking_call.hpp).
asio::awaitable<Result<HttpResponse>> perform(std::shared_ptr<const HttpClient> http, HttpRequest req) {
  // The job owns the client and the request, since it may still be running after a cancelled
  // caller has gone.
  return detail::blocking_call([http = std::move(http), req = std::move(req)]() -> Result<HttpResponse> {
    auto reply = http->perform(req);
    if (!reply) return fail(http_error_to_core(reply.error()));
    return std::move(*reply);
  });
}

}  // namespace

// Trims all trailing slashes of the base but adds none, so the path must bring its own: "base//"
// and "/api" give "base/api".
std::string endpoint_url(std::string_view base_url, std::string_view path) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  std::string out(base_url);
  out += path;
  return out;
}

std::string form_encode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  // Unsigned, so bytes above 0x7F stay positive for the hex format: the two UTF-8 bytes of é
  // become %C3%A9.
  for (unsigned char c : value) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                      c == '-' || c == '.' || c == '_';
    if (keep) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// A status that does not fit becomes 0 instead of wrapping; a plain cast would turn 65736 into
// 200.
std::uint16_t status16(const HttpResponse& reply) {
  return reply.status < 0 || reply.status > 0xFFFF ? 0 : static_cast<std::uint16_t>(reply.status);
}

CoreError server_error_to_core(std::uint16_t status, std::string_view body) {
  auto parsed = read_server_error(body);
  // Also reached by valid JSON of another shape; the text gives only the size and quotes nothing
  // of the body.
  if (!parsed) return CoreError::backend(status, fmt::format("non-JSON error body ({} bytes)", body.size()));
  // The service's words go into the text, but no more of them than a person reads.
  parsed->error = error_body_excerpt(parsed->error);
  parsed->message = error_body_excerpt(parsed->message);
  if (parsed->error == "forbidden_client")
    return CoreError::auth(fmt::format(
        "this client is not allowed by the server (need to add '{}' to vel_device_auth_allowed_clients filter): {}",
        build::device_flow_client_id, parsed->message));
  if (parsed->error == "invalid_device_code") return CoreError::auth("invalid device_code: " + parsed->message);
  // A refused refresh token can only be cured by signing in again, so the status and message are
  // dropped.
  if (parsed->error == "invalid_refresh_token") return CoreError::not_authenticated();
  return CoreError::backend(status, fmt::format("{}: {}", parsed->error, parsed->message));
}

CoreError http_error_to_core(const HttpFailure& failure) {
  // Tested first, so a failure flagged as timed out is reported as a timeout even when its code is
  // one of the connect codes.
  if (failure.timed_out || failure.code == CURLE_OPERATION_TIMEDOUT)
    return CoreError::backend_unreachable("timeout: " + failure.message);
  if (is_connect_failure(failure.code)) return CoreError::backend_unreachable("connect failed: " + failure.message);
  return CoreError::backend_unreachable(failure.message);
}

asio::awaitable<Result<HttpResponse>> account_get(AccountService svc, std::string path,
                                                  std::vector<std::pair<std::string, std::string>> query,
                                                  std::optional<std::string> bearer) {
  HttpRequest req;
  req.method = "GET";
  req.url = endpoint_url(svc.base_url, path);
  // The first pair opens the query and later ones continue it: a="1 2" and b="x" give ?a=1+2&b=x.
  // An empty list leaves the URL as it was.
  char sep = '?';
  for (const auto& [key, value] : query) {
    req.url += sep;
    req.url += form_encode(key) + "=" + form_encode(value);
    sep = '&';
  }
  if (bearer) req.headers.emplace_back("Authorization", "Bearer " + *bearer);
  co_return co_await perform(std::move(svc.http), std::move(req));
}

asio::awaitable<Result<HttpResponse>> account_post_json(AccountService svc, std::string path,
                                                        nlohmann::ordered_json body) {
  // Serialised before anything else, so a body that cannot be written as JSON fails without a
  // request being sent.
  auto text = vel::json::dump(body);
  if (!text) co_return fail(json_error_to_core(text.error()));
  HttpRequest req;
  req.method = "POST";
  req.url = endpoint_url(svc.base_url, path);
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = std::move(*text);
  co_return co_await perform(std::move(svc.http), std::move(req));
}

}  // namespace vel::auth
