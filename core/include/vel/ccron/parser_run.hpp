#pragma once

// Running the cron request parser: a one-shot agent turn on the gateway in a session of its
// own ("agent:main:vel-cron-proposal-<uuid>"), waited for, its answer read from the session's
// history, and the session archived and deleted afterwards.
//
//   auto text = co_await run_cron_parser(cron::cron_context(client), prompt);   // the parser's reply, as it wrote it

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/cron/context.hpp"

namespace vel::ccron {

inline constexpr std::string_view kParserSessionPrefix = "agent:main:vel-cron-proposal-";

// The newest assistant message of a `chat.history` reply, when it has text: its `content` when
// that is a non-blank text, or the non-empty `text` of its "text" / "output_text" items joined by
// line feeds when that is not blank. Older assistant messages are never looked at.
std::optional<std::string> latest_assistant_text(const nlohmann::json& history);

// Archives, then (only when that worked) deletes the session with its transcript. Never fails.
boost::asio::awaitable<void> discard_parser_session(const cron::CronContext& ctx, std::string session_key);

struct ParserRunOptions {
  // What each agent.wait asks the gateway to wait at most (its timeoutMs).
  std::chrono::milliseconds wait_limit{25'000};
  // How long the session of an aborted run is tried to be archived while the gateway still
  // counts the run as active.
  std::chrono::milliseconds settle_limit{5'000};
};

// The run: `agent` (agent "main", no delivery, thinking off, 60 s), up to three `agent.wait`
// of 25 s ("timeout" and "pending" wait again), up to four `chat.history` 100 ms apart; the
// session is discarded on every way out once `agent` has answered. Every failure is the run's
// error. A run still going when the waits are over (the third "timeout", or an agent.wait that
// got no answer in time) is stopped first with `chat.abort` {sessionKey, runId}; its session is
// then archived once the gateway lets it (it refuses while the run winds down: tried again
// every 100 ms for up to 5 s) and deleted.
//
// `modelRun` (and `promptMode` "none") make it a bare model call on the gateway: the model is
// offered no tools at all, whatever the agent's tool settings; `disableMessageTool` only adds
// that no reply is routed through the message tool.
// (Two overloads rather than a default argument: g++ 12 destroys one twice in a co_await.)
boost::asio::awaitable<Result<std::string>> run_cron_parser(const cron::CronContext& ctx, std::string message,
                                                            ParserRunOptions options);
boost::asio::awaitable<Result<std::string>> run_cron_parser(const cron::CronContext& ctx, std::string message);

}  // namespace vel::ccron
