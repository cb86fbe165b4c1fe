#pragma once

// How we talk to the account service: one base URL, the core's one HTTP client, compact JSON
// bodies, 2xx as the only success, and two mappings of everything else onto CoreError.
//
//   AccountService svc{client->http_client, client->config.auth_base_url};
//   auto reply = co_await account_post_json(svc, "/api/auth/refresh", {{"refresh_token", rt}});
//   if (!reply) co_return fail(reply.error());               // transport: BackendUnreachable
//   if (!is_success(reply->status)) co_return fail(server_error_to_core(status16(*reply), reply->body));
//
// The HTTP call blocks, so it runs on the blocking pool; a caller that is cancelled while it
// waits (the losing side of a timeout race) resumes at once with operation_aborted and the
// request finishes unobserved in the background. We add no time-out, retry or header of our
// own beyond the content type of a JSON body and a bearer token where the endpoint wants one:
// the client's own limit (30 s in the core) covers the whole request.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/client/http_client.hpp"

namespace vel::auth {

// Where the account service is and the client that reaches it.
struct AccountService {
  std::shared_ptr<const HttpClient> http;
  std::string base_url;  // used as given, trailing slashes aside
};

// The base URL without its trailing slashes, then the path (which begins with "/").
std::string endpoint_url(std::string_view base_url, std::string_view path);

// A query value encoded as HTML forms do: letters, digits and "*-._" stay, a blank becomes
// "+", every other byte is %XX.
std::string form_encode(std::string_view value);

// Only a status from 200 to 299 is a success.
bool is_success(long status);

// The status of a reply as the 16-bit value errors carry.
std::uint16_t status16(const HttpResponse& reply);

// The error reply of one of the /api/auth/ endpoints as a CoreError, chosen by its `error`
// code: "forbidden_client" and "invalid_device_code" are Auth, "invalid_refresh_token" is
// NotAuthenticated, any other code is Backend "<code>: <message>"; a body that is not
// {"error": text, "message"?: text} is Backend "non-JSON error body (<n> bytes)". The code and
// the message go into the text as error_body_excerpt gives them (a long one is cut).
CoreError server_error_to_core(std::uint16_t status, std::string_view body);

// A request that got no complete reply, always BackendUnreachable: "timeout: <text>" when it
// ran out of time, "connect failed: <text>" when no connection could be made (name, TCP, TLS,
// proxy), the client's text alone otherwise. The time-out test comes first.
CoreError http_error_to_core(const HttpFailure& failure);

// GET base + path with the query parameters form-encoded, no body, and the bearer token in
// `Authorization` when given. A transport failure comes back through http_error_to_core.
boost::asio::awaitable<Result<HttpResponse>> account_get(AccountService svc, std::string path,
                                                         std::vector<std::pair<std::string, std::string>> query,
                                                         std::optional<std::string> bearer);

// POST base + path with `body` as compact JSON (keys in the body's order) and
// "Content-Type: application/json". A transport failure comes back through http_error_to_core.
boost::asio::awaitable<Result<HttpResponse>> account_post_json(AccountService svc, std::string path,
                                                               nlohmann::ordered_json body);

}  // namespace vel::auth
