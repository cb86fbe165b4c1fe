// What the fake answers: the reply builders, the gateway's error and hello-ok shapes, and the
// friendly connect handler.

#include <string_view>

#include "device_proof.hpp"
#include "frames.hpp"
#include "vel/testing/fake_gateway.hpp"

namespace vel::testing {

// A JSON null given here still counts as a payload, so res_text writes `"payload":null`; use
// ok_without_payload to leave the key out.
Reply Reply::ok(Json payload) { return Reply{.kind = Kind::ok, .payload = std::move(payload)}; }
Reply Reply::ok_without_payload() { return Reply{.kind = Kind::ok}; }
Reply Reply::fail(Json error) { return Reply{.kind = Kind::error, .error = std::move(error)}; }
Reply Reply::fail_without_error() { return Reply{.kind = Kind::error}; }
Reply Reply::ignore() { return Reply{.kind = Kind::ignore}; }

// A null `details` leaves the key out altogether, so callers without details pass null and not an
// empty object, which would be written as `{}`.
Json gateway_error(std::string code, std::string message, Json details) {
  Json e = {{"code", std::move(code)}, {"message", std::move(message)}};
  if (!details.is_null()) e["details"] = std::move(details);
  return e;
}

// Builds the failed reply and, when asked, queues a Close 1008 in `after` that repeats the error's
// message as its reason. `error` is passed to fail by copy because it is read again below.
Reply refusal(Json error, bool close_1008) {
  Reply r = Reply::fail(error);
  if (close_1008) {
    // The type checks matter because tests may pass any JSON as the error: a non-object, or a
    // message that is not a string, gives an empty reason instead of an exception.
    std::string reason = error.is_object() && error.contains("message") && error["message"].is_string()
                             ? error["message"].get<std::string>()
                             : std::string{};
    r.after.push_back(step::Close{1008, std::move(reason)});
  }
  return r;
}

std::string random_token() { return fake::base64url_encode(fake::random_bytes(32)); }

// Echoes the scopes the client asked for, and its role unless that is empty, in which case
// "operator" stands in. Each call makes a new connId and a new issue time, so two payloads for the
// same connect differ.
Json hello_ok_payload(const ConnectRecord& connect, std::optional<std::string> device_token) {
  Json auth = {{"role", connect.role.empty() ? "operator" : connect.role},
               {"scopes", connect.scopes},
               {"issuedAtMs", fake::now_ms()}};
  // Without a token the key is absent, not null.
  if (device_token) auth["deviceToken"] = *device_token;
  return {
      {"type", "hello-ok"},
      {"protocol", 4},
      {"server", {{"version", "2026.7.1"}, {"connId", fake::random_uuid()}}},
      {"features",
       {{"methods", {"health", "status", "chat.send", "chat.history", "chat.abort", "sessions.list", "sessions.patch",
                     "sessions.delete", "agents.files.set", "cron.list", "cron.add", "device.pair.setupCode"}},
        {"events", {"connect.challenge", "chat", "agent", "tick", "health", "presence"}}}},
      {"snapshot", {{"sessionDefaults", {{"defaultAgentId", "main"}, {"mainSessionKey", "agent:main:main"}}}}},
      {"auth", std::move(auth)},
      {"policy", {{"maxPayload", 26214400}, {"maxBufferedBytes", 52428800}, {"tickIntervalMs", 30000}}},
  };
}

// Accepts when `connect.problem` is empty, issuing a new token each time; otherwise it turns the
// problem into a refusal. "device-required" is handled apart because its code is NOT_PAIRED and
// its details carry no reason.
Reply friendly_connect(const ConnectRecord& connect) {
  if (connect.problem.empty()) return Reply::ok(hello_ok_payload(connect, random_token()));
  if (connect.problem == "device-required") {
    return refusal(gateway_error("NOT_PAIRED", "device identity required", {{"code", "DEVICE_IDENTITY_REQUIRED"}}));
  }
  struct Refusal {
    std::string_view reason, message, detail;
  };
  // Maps a problem to its message and detail code: "device-nonce-missing" gives "device nonce
  // required" with DEVICE_AUTH_NONCE_REQUIRED.
  static constexpr Refusal kRefusals[] = {
      {"device-id-mismatch", "device identity mismatch", "DEVICE_AUTH_DEVICE_ID_MISMATCH"},
      {"device-signature-stale", "device signature expired", "DEVICE_AUTH_SIGNATURE_EXPIRED"},
      {"device-nonce-missing", "device nonce required", "DEVICE_AUTH_NONCE_REQUIRED"},
      {"device-nonce-mismatch", "device nonce mismatch", "DEVICE_AUTH_NONCE_MISMATCH"},
      {"device-signature", "device signature invalid", "DEVICE_AUTH_SIGNATURE_INVALID"},
      {"device-public-key", "device public key invalid", "DEVICE_AUTH_PUBLIC_KEY_INVALID"},
  };
  // These defaults stay in force for a problem that the table does not list; the client still sees
  // the raw problem under `reason`.
  std::string message = "device auth invalid";
  std::string detail = "DEVICE_AUTH_INVALID";
  for (const auto& r : kRefusals) {
    if (r.reason == connect.problem) {
      message = r.message;
      detail = r.detail;
    }
  }
  return refusal(gateway_error("INVALID_REQUEST", message, {{"code", detail}, {"reason", connect.problem}}));
}

namespace fake {

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The envelope is joined by hand to fix the key order, while the id goes through compact() so that
// quotes and control characters in it are escaped. Id "7" with ok_without_payload gives
// `{"type":"res","id":"7","ok":true}`.
std::optional<std::string> res_text(const std::string& id, const Reply& reply) {
  if (reply.kind == Reply::Kind::ignore) return std::nullopt;
  std::string out = R"({"type":"res","id":)" + compact(Json(id));
  if (reply.kind == Reply::Kind::ok) {
    out += R"(,"ok":true)";
    if (reply.payload) out += R"(,"payload":)" + compact(*reply.payload);
  } else {
    out += R"(,"ok":false)";
    if (reply.error) out += R"(,"error":)" + compact(*reply.error);
  }
  return out + "}";
}

// Unlike in res_text, a null payload is left out here. Name "tick", null payload and seq 3 give
// `{"type":"event","event":"tick","seq":3}`.
std::string event_text(const std::string& name, const Json& payload, std::optional<std::uint64_t> seq) {
  std::string out = R"({"type":"event","event":)" + compact(Json(name));
  if (!payload.is_null()) out += R"(,"payload":)" + compact(payload);
  if (seq) out += R"(,"seq":)" + std::to_string(*seq);
  return out + "}";
}

}  // namespace fake
}  // namespace vel::testing
