/*
 * Runs one prompt through the gateway in a session of its own and returns the assistant's text.
 * run_cron_parser starts the run, waits for it in rounds, then polls the history until
 * latest_assistant_text finds an answer. The session key ties these steps together. Once the start
 * has succeeded, every return goes through one of two clean-ups: a plain discard when the run is
 * treated as over, or an abort with repeated archive attempts when it may still be going. Both
 * archive before they delete.
 */
#include "vel/ccron/parser_run.hpp"

#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "vel/client/json.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/client/uuid.hpp"
#include "vel/conversation/history_limits.hpp"

namespace vel::ccron {
namespace {

namespace asio = boost::asio;
using RJson = nlohmann::json;

// Each attempt may last options.wait_limit, so a run gets up to three times that limit before it
// is aborted.
constexpr int kWaitAttempts = 3;
// Four reads have three pauses between them, so the history gets about 300 ms, plus the time of
// the requests, to show an answer.
constexpr int kHistoryAttempts = 4;
constexpr std::chrono::milliseconds kHistoryPause{100};
constexpr std::chrono::milliseconds kSettlePause{100};

bool non_blank(const std::string& s) { return !trim(s).empty(); }

// A status as a debugging print shows an optional text: None, or Some("…") with the double
// quote, the backslash and control characters escaped.
std::string status_form(const RJson* status) {
  if (!status || !status->is_string()) return "None";
  std::string out = "Some(\"";
  for (const char32_t c : decode_utf8_lossy(status->get_ref<const std::string&>())) {
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          append_utf8(out, c);
        }
    }
  }
  return out + "\")";
}

}  // namespace

// Walks the messages from the newest back and lets the first assistant message it meets decide
// alone. If that one is blank or has no usable content the result is empty, and an older answer is
// never returned in its place. Text is returned untrimmed; trimming serves only the blank test.
std::optional<std::string> latest_assistant_text(const RJson& history) {
  const RJson* messages = vel::json::array_member(history, "messages");
  if (!messages) return std::nullopt;
  for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
    const auto role = vel::json::string_member(*it, "role");
    if (!role || *role != "assistant") continue;
    const RJson* content = vel::json::member(*it, "content");
    if (!content) return std::nullopt;
    if (content->is_string()) {
      const auto& text = content->get_ref<const std::string&>();
      return non_blank(text) ? std::optional<std::string>(text) : std::nullopt;
    }
    if (!content->is_array()) return std::nullopt;
    std::string joined;
    bool first = true;
    for (const RJson& item : *content) {
      const auto type = vel::json::string_member(item, "type");
      const auto text = vel::json::string_member(item, "text");
      // Parts of other types and empty texts are skipped before the separator is added, so they
      // leave no stray line breaks: "a", "" and "b" join to "a\nb".
      if (!type || (*type != "text" && *type != "output_text") || !text || text->empty()) continue;
      if (!first) joined += '\n';
      joined += *text;
      first = false;
    }
    return non_blank(joined) ? std::optional<std::string>(std::move(joined)) : std::nullopt;
  }
  return std::nullopt;
}

namespace {

// Holds the key by reference, so the caller's string must live until the task has been awaited.
asio::awaitable<Result<RJson>> archive_session(const cron::CronContext& ctx, const std::string& session_key) {
  RJson archive{{"key", session_key}, {"archived", true}};
  co_return co_await ctx.request("sessions.patch", std::move(archive));
}

// The request is limited to archived sessions, so it has to follow a successful archive_session.
// Its answer is ignored: the callers have a result to return either way.
asio::awaitable<void> delete_archived_session(const cron::CronContext& ctx, const std::string& session_key) {
  RJson remove{{"key", session_key}, {"archivedOnly", true}, {"deleteTranscript", true}};
  (void)co_await ctx.request("sessions.delete", std::move(remove));
}

}  // namespace

// Takes the key by value, so the coroutine owns it however long the two requests take.
asio::awaitable<void> discard_parser_session(const cron::CronContext& ctx, std::string session_key) {
  // Named tasks: g++ 12 destroys a coroutine's arguments twice when the call stands inside the
  // co_await expression.
  auto archiving = archive_session(ctx, session_key);
  auto archived = co_await std::move(archiving);
  // Without the archive the delete would not apply to this session, so a refusal ends the clean-up
  // here.
  if (!archived) co_return;
  auto deleting = delete_archived_session(ctx, session_key);
  co_await std::move(deleting);
}

namespace {
// discard_parser_session as a named task: g++ 12 destroys a coroutine's by-value arguments twice
// when the call stands inside the co_await expression.
asio::awaitable<void> discarded(const cron::CronContext& ctx, const std::string& session_key) {
  auto task = discard_parser_session(ctx, session_key);
  co_await std::move(task);
}

// Stops a run that may still be going, so that it does not go on calling the model, then
// discards its session. The gateway refuses to archive the session of a run that is still
// winding down, so the archive is tried again every kSettlePause while `settle_limit` lasts.
// No answer changes the run's result.
asio::awaitable<void> aborted_and_discarded(const cron::CronContext& ctx, const std::string& session_key,
                                            const std::string& run, std::chrono::milliseconds settle_limit) {
  log::core()->info("cron parser run still going after its wait; aborting run={}", run);
  RJson params{{"sessionKey", session_key}, {"runId", run}};
  (void)co_await ctx.request("chat.abort", std::move(params));
  // The clock starts after the abort has been answered, so a slow abort does not use up the settle
  // time.
  const auto deadline = std::chrono::steady_clock::now() + settle_limit;
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto archiving = archive_session(ctx, session_key);  // named: g++ 12
    auto archived = co_await std::move(archiving);
    if (archived) break;
    // Gives up when the next pause would end past the deadline, not when the deadline has passed.
    // With a limit of 250 ms and instant answers the archive is tried at 0, 100 and 200 ms, and
    // then 300 > 250 stops it. A limit of zero still allows one try.
    if (std::chrono::steady_clock::now() + kSettlePause > deadline) {
      log::core()->warn("aborted cron parser session not archived session={} error={}", session_key,
                        archived.error().display());
      co_return;
    }
    asio::steady_timer pause(executor, kSettlePause);
    co_await pause.async_wait(asio::use_awaitable);
  }
  auto deleting = delete_archived_session(ctx, session_key);
  co_await std::move(deleting);
}

}  // namespace

// `ctx` is held by reference across every suspension, so the caller must keep it alive until the
// task completes. The result is the raw assistant text; reading a proposal out of it is left to
// the caller.
asio::awaitable<Result<std::string>> run_cron_parser(const cron::CronContext& ctx, std::string message,
                                                     ParserRunOptions options) {
  const std::string uuid = new_uuid_v4();
  // A fresh UUID gives each call its own session, so the history read later holds no answer from
  // another call. The same UUID serves as the idempotency key.
  const std::string session_key = std::string(kParserSessionPrefix) + uuid;
  RJson params{{"message", std::move(message)},
              {"agentId", "main"},
              {"sessionKey", session_key},
              {"deliver", false},
              {"modelRun", true},
              {"promptMode", "none"},
              {"disableMessageTool", true},
              {"thinking", "off"},
              {"timeout", 60},
              {"idempotencyKey", uuid}};
  auto started = co_await ctx.request("agent", std::move(params));
  // No clean-up here: a refused start is taken to have left no session.
  if (!started) co_return fail(std::move(started.error()));
  // From here on the session exists on the gateway, holding the whole prompt: every way out
  // discards it.
  const auto run_id = vel::json::string_member(*started, "runId");
  // Without a run id there is nothing to wait for or to abort, so only the session is discarded.
  // An id of blanks counts as missing.
  if (!run_id || !non_blank(std::string(*run_id))) {
    co_await discarded(ctx, session_key);
    co_return fail(CoreError::internal("Cron proposal parser did not return a run id"));
  }
  const std::string run = std::string(*run_id);

  bool done = false;
  bool still_going = false;  // every wait ran out
  std::optional<std::string> failure;
  for (int attempt = 0; attempt < kWaitAttempts && !done; ++attempt) {
    RJson wait{{"runId", run}, {"timeoutMs", options.wait_limit.count()}};
    auto waited = co_await ctx.request("agent.wait", std::move(wait));
    if (!waited) {
      // A failed wait does not say that the run has ended. When the error leaves the outcome open,
      // the run is aborted before its session is discarded; otherwise a plain discard is enough.
      // The wait's own error is returned in both cases.
      if (gateway_outcome_open(waited.error())) {
        auto stopping = aborted_and_discarded(ctx, session_key, run, options.settle_limit);  // named: g++ 12
        co_await std::move(stopping);
      } else {
        co_await discarded(ctx, session_key);
      }
      co_return fail(std::move(waited.error()));
    }
    const RJson* status = vel::json::member(*waited, "status");
    // A missing or non-text status becomes an empty string and so reaches the last branch, where
    // status_form prints it as None.
    const std::string text = status && status->is_string() ? status->get<std::string>() : std::string();
    if (text == "ok" || text == "completed" || text == "succeeded") {
      done = true;
    } else if (text == "timeout" || text == "pending") {
      // True only when the last round also ran out: attempt 2 gives 2 + 1 == 3. A run that ends or
      // fails in an earlier round leaves it false and needs no abort.
      still_going = attempt + 1 == kWaitAttempts;
      continue;
    } else if (text == "error" || text == "failed") {
      if (auto error = vel::json::string_member(*waited, "error")) failure = std::string(*error);
      break;
    } else {
      // An unknown status stops the waiting at once, since more rounds could not give it a
      // meaning.
      failure = "unexpected parser status: " + status_form(status);
      break;
    }
  }
  if (!done) {
    if (still_going) {
      auto stopping = aborted_and_discarded(ctx, session_key, run, options.settle_limit);  // named: g++ 12
      co_await std::move(stopping);
    } else {
      co_await discarded(ctx, session_key);
    }
    co_return fail(CoreError::internal(failure.value_or("Cron proposal parser timed out")));
  }

  auto executor = co_await asio::this_coro::executor;
  // A finished run without assistant text in its history is read again after a pause. Only an
  // empty result is retried; a failed request ends the loop with its error.
  for (int attempt = 0; attempt < kHistoryAttempts; ++attempt) {
    if (attempt > 0) {
      asio::steady_timer pause(executor, kHistoryPause);
      co_await pause.async_wait(asio::use_awaitable);
    }
    RJson read{{"sessionKey", session_key}, {"limit", conversation::kCronParserHistoryLimit}};
    auto history = co_await ctx.request("chat.history", std::move(read));
    if (!history) {
      co_await discarded(ctx, session_key);
      co_return fail(std::move(history.error()));
    }
    if (auto text = latest_assistant_text(*history)) {
      // `text` is a copy of its own, so deleting the session and its transcript does not affect
      // it.
      co_await discarded(ctx, session_key);
      co_return std::move(*text);
    }
  }
  co_await discarded(ctx, session_key);
  co_return fail(CoreError::internal("Cron proposal parser returned no assistant response"));
}

// A plain function that hands on the other overload's task, so `ctx` must outlive that task here
// too.
asio::awaitable<Result<std::string>> run_cron_parser(const cron::CronContext& ctx, std::string message) {
  return run_cron_parser(ctx, std::move(message), ParserRunOptions{});
}

}  // namespace vel::ccron
