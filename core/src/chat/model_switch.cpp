/*
 * Switches a session to another model by sending "/model" and the model reference as a chat
 * message, then following the run that message starts. The session key and reference are checked
 * before a connection is asked for. request_chat_send hands back the run's events, and
 * wait_for_end boils them down to one RunEnd, which decides what switch_session_model does next.
 * After a final event or a timeout the session is read back, and the switch counts as done when
 * the model shown equals the requested reference. The send, the read back and the abort all go
 * over the same connection.
 */
#include "vel/chat/model_switch.hpp"

#include <algorithm>
#include <cstdint>

#include "vel/chat/chat_send.hpp"
#include "vel/client/json.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/client/uuid.hpp"
#include "vel/connection/manager.hpp"

namespace vel::chat {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using protocol::ChatEventState;
using Clock = std::chrono::steady_clock;

// Counted in decoded code points, not bytes: 512 pass, 513 fail. The limit holds for session keys
// and for model references.
constexpr std::size_t kMaxChars = 512;
constexpr std::string_view kFallbackError = "model switch command failed";

auto log() { return log::get("vel_core::chat::model_switch"); }

CoreError bad_key() { return CoreError::internal("invalid session key for model switch"); }
CoreError bad_ref() { return CoreError::internal("invalid provider/model reference for model switch"); }
CoreError timed_out() { return CoreError::backend_unreachable("timed out waiting for the model switch command"); }
CoreError ended_early() {
  return CoreError::backend_unreachable("model switch command ended without a terminal event");
}

// The text of `obj[key]` when `obj` is an object that has it as text.
std::optional<std::string> text_member(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The member `key` if present (whatever its value), else `fallback` if present. A present key
// that is not text gives none: the alternative is then not consulted.
std::optional<std::string> preferred_text(const Json& session, const char* key, const char* fallback) {
  // A null counts as present: with "modelOverride" null and "model" "m" the result is none, not
  // "m". The caller has already made sure that the session is an object.
  auto it = session.find(key);
  if (it == session.end()) it = session.find(fallback);
  if (it == session.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// How the run of the "/model" message ended, or why we stopped waiting for it.
enum class Waited { Final, Error, Aborted, Ended, TimedOut };

struct RunEnd {
  Waited how = Waited::Ended;
  protocol::ChatEvent event;  // the terminal event, when there was one
};

// Follows the run until its terminal event, the connection's end or the deadline. Events of
// other runs are skipped; "delta" (and any state the gateway adds that does not end a run) only
// keeps us waiting, so the deadline never moves.
asio::awaitable<RunEnd> wait_for_end(chat::RunEvents& ev, Clock::time_point deadline,
                                     std::chrono::milliseconds slice) {
  for (;;) {
    // Checked before each receive, so a steady stream of deltas cannot hold the loop past the
    // deadline. An event still queued at that moment is left unread, and the read back after the
    // timeout settles the result.
    const auto now = Clock::now();
    if (now >= deadline) co_return RunEnd{Waited::TimedOut, {}};
    // Waits one slice at most, so that a connection that closed during a quiet spell is noticed
    // before the deadline. With 250 ms left and a slice of 1000 ms, the wait is 250 ms.
    auto r = co_await ev.rx.recv_until(std::min(deadline, now + slice));
    if (r) {
      if (r->run_id != ev.run_id) continue;
      switch (r->state) {
        case ChatEventState::Final: co_return RunEnd{Waited::Final, std::move(*r)};
        case ChatEventState::Error: co_return RunEnd{Waited::Error, std::move(*r)};
        case ChatEventState::Aborted: co_return RunEnd{Waited::Aborted, std::move(*r)};
        case ChatEventState::Delta: continue;
      }
      continue;
    }
    // Other receive errors, such as a slice running out, go on to the check below and another
    // round. Once the deadline has passed that check gives way to TimedOut, which leads to the
    // abort and read back instead of a plain failure.
    if (r.error() == protocol::ChatFeedError::closed) co_return RunEnd{Waited::Ended, {}};
    // a quiet spell
    if (Clock::now() < deadline && ev.conn->is_closed()) co_return RunEnd{Waited::Ended, {}};
  }
}

// Has two kinds of "no answer": a failed request is an error, while a reply that names no model is
// an empty optional, which equals no reference.
asio::awaitable<Result<std::optional<std::string>>> read_back(std::shared_ptr<protocol::GatewayConnection> conn,
                                                              std::string session_key) {
  // Built before the co_await: g++ 12 mishandles initializer lists inside one.
  Json params = Json::object();
  params["key"] = std::move(session_key);
  auto reply = co_await protocol::connection_request(std::move(conn), "sessions.describe", std::move(params));
  if (!reply) co_return fail(reply.error());
  co_return described_model_ref(*reply);
}

}  // namespace

// Spaces inside a key are accepted, unlike in a model reference; a key of nothing but white space
// is refused.
VoidResult validate_session_key(std::string_view key) {
  const std::u32string chars = decode_utf8_lossy(key);
  if (chars.size() > kMaxChars) return fail(bad_key());
  if (std::any_of(chars.begin(), chars.end(), is_control_character)) return fail(bad_key());
  if (std::all_of(chars.begin(), chars.end(), is_unicode_white_space)) return fail(bad_key());  // empty too
  return {};
}

VoidResult validate_model_ref(std::string_view ref) {
  // Only the first slash is looked at, and it needs text on both sides: "p/m" and "p/m/x" pass,
  // "/m" and "p/" fail.
  auto slash = ref.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == ref.size()) return fail(bad_ref());
  const std::u32string chars = decode_utf8_lossy(ref);
  if (chars.size() > kMaxChars) return fail(bad_ref());
  // The reference is pasted into the text of the "/model" message, where white space would split
  // it into several words.
  for (char32_t c : chars)
    if (is_control_character(c) || is_unicode_white_space(c)) return fail(bad_ref());
  return {};
}

std::optional<std::string> described_model_ref(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto session = reply.find("session");
  if (session == reply.end() || !session->is_object()) return std::nullopt;
  auto model = preferred_text(*session, "modelOverride", "model");
  if (!model) return std::nullopt;
  // Looked up apart from the model, so an override of the model alone is paired with the plain
  // "modelProvider".
  auto provider = preferred_text(*session, "providerOverride", "modelProvider");
  // Provider "p" and model "m" give "p/m". Without a provider the bare "m" comes back; having no
  // slash, it cannot equal a validated reference.
  if (model->find('/') != std::string::npos || !provider || provider->empty()) return model;
  return *provider + "/" + *model;
}

// Text parts are joined with nothing between them: "a" and "b" give "ab". Parts of another type
// are skipped, and a message of unknown shape gives an empty string, for which the caller puts in
// kFallbackError.
std::string chat_message_text(const Json& message) {
  if (message.is_string()) return message.get<std::string>();
  std::string text;
  if (!message.is_object()) return text;
  auto content = message.find("content");
  if (content == message.end()) return text;
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return text;
  for (const Json& item : *content)
    if (auto t = text_member(item, "text"); t && vel::json::string_member(item, "type") == "text") text += *t;
  return text;
}

// Takes the first text found: the message's "error", its "message", then the event's own error
// text. A message that is not an object goes straight to the last of these.
std::string model_switch_error_text(const Json& message, const std::optional<std::string>& error_message) {
  if (auto t = text_member(message, "error")) return *t;
  if (auto t = text_member(message, "message")) return *t;
  if (error_message && !error_message->empty()) return *error_message;
  return std::string(kFallbackError);
}

asio::awaitable<VoidResult> switch_session_model(CoreClient client, std::string session_key, std::string model_ref,
                                                 ModelSwitchOptions opts) {
  if (auto v = validate_session_key(session_key); !v) co_return v;
  if (auto v = validate_model_ref(model_ref); !v) co_return v;

  auto conn = co_await connection::ensure_ready(client);
  if (!conn) co_return fail(conn.error());
  chat::ChatSendParams params{.session_key = session_key, .message = "/model " + model_ref,
                              .idempotency_key = new_uuid_v4()};
  auto sent = co_await chat::request_chat_send(*conn, std::move(params));
  if (!sent) co_return fail(sent.error());
  // The clock starts once the gateway has answered the send, so connecting and sending do not use
  // up the wait.
  const auto deadline = Clock::now() + opts.wait;
  const std::string run_id = sent->result.run_id;
  log()->info("model switch sent session={} model={} run={}", session_key, model_ref, run_id);

  RunEnd end = co_await wait_for_end(sent->events, deadline, opts.slice);
  switch (end.how) {
    case Waited::Error:
      co_return fail(CoreError::backend(500, model_switch_error_text(end.event.message, end.event.error_message)));
    case Waited::Aborted:
      co_return fail(CoreError::cancelled());
    case Waited::Ended:
      co_return fail(ended_early());
    case Waited::Final: {
      // The gateway answers a model it will not use with ordinary reply text and ends the run
      // "final" all the same: only the session itself tells whether the switch happened.
      auto shown = co_await read_back(*conn, session_key);
      if (!shown) co_return fail(shown.error());
      // Compared as exact text, so a difference in case alone counts as not applied.
      if (*shown == model_ref) co_return VoidResult{};
      log()->info("model switch not applied session={} wanted={} shown={}", session_key, model_ref,
                  shown->value_or("none"));
      std::string said = chat_message_text(end.event.message);
      co_return fail(CoreError::backend(500, said.empty() ? std::string(kFallbackError) : said));
    }
    // The one case that leaves the switch; the others have returned by now.
    case Waited::TimedOut:
      break;
  }

  log()->warn("model switch timed out; aborting and reading back session={} run={}", session_key, run_id);
  Json abort_params = Json::object();
  abort_params["sessionKey"] = session_key;
  abort_params["runId"] = run_id;
  // Aborted before the read back: in the other order, a run still going could change the model
  // after we had looked. If the abort request fails, its error is returned and the session is not
  // read.
  auto aborted = co_await protocol::connection_request(*conn, "chat.abort", std::move(abort_params));
  if (!aborted) co_return fail(aborted.error());
  auto shown = co_await read_back(*conn, session_key);
  if (!shown) co_return fail(shown.error());
  // The switch may have taken effect although its terminal event did not arrive in time, and that
  // is a success.
  if (*shown == model_ref) co_return VoidResult{};
  co_return fail(timed_out());
}

}  // namespace vel::chat
