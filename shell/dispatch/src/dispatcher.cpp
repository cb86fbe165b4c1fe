#include "vel/dispatch/dispatcher.hpp"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "vel/async/blocking.hpp"
#include "vel/client/json.hpp"
#include "vel/client/log.hpp"
#include "vel/commands/args.hpp"
#include "vel/commands/registry.hpp"

namespace vel::dispatch {
namespace {

namespace asio = boost::asio;
using commands::Command;
using commands::CommandContext;
using commands::CommandResult;

std::shared_ptr<spdlog::logger> logger() { return log::get("velmora_lib::dispatch"); }

// Commands answer failures as values; an exception out of one is a bug. The call still gets
// an answer so the page does not wait forever.
Answer thrown_answer(std::string_view name, std::exception_ptr ep) {
  std::string what = exception_text(ep);
  logger()->error("command threw name={} error={}", name, what);
  return to_answer(std::unexpected(commands::CommandError(CoreError::internal("command threw: " + what))));
}

// A bytes payload holds no keys: the first key the command reads fails; a command that reads
// none runs as with an empty object.
std::optional<commands::CommandError> bytes_refusal(const Command& c) {
  const commands::ListedCommand* listed = commands::find_listed(c.name);
  if (!listed) return std::nullopt;
  const auto keys = commands::arg_keys(*listed);
  if (keys.empty()) return std::nullopt;
  const std::string_view key = keys.front().name;
  return commands::invalid_args(
      key, c.name,
      fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", c.name, key));
}

asio::awaitable<CommandResult> run_command(const Command* c, CommandContext ctx, Payload payload) {
  if (std::holds_alternative<BytesPayload>(payload)) {
    if (auto refused = bytes_refusal(*c)) co_return std::unexpected(std::move(*refused));
    co_return co_await c->run(std::move(ctx), nlohmann::json::object());
  }
  co_return co_await c->run(std::move(ctx), std::move(std::get<nlohmann::json>(payload)));
}

asio::awaitable<Answer> answer_of(const Command* c, CommandContext ctx, Payload payload) {
  std::exception_ptr thrown;
  try {
    CommandResult result = co_await run_command(c, std::move(ctx), std::move(payload));
    logger()->debug("command end name={} ok={}", c->name, result.has_value());
    co_return to_answer(result);
  } catch (...) {
    thrown = std::current_exception();
  }
  co_return thrown_answer(c->name, thrown);
}

asio::awaitable<void> run_task(const Command* c, CommandContext ctx, Payload payload, Resolver resolve) {
  Answer answer = co_await answer_of(c, std::move(ctx), std::move(payload));
  resolve(std::move(answer));
}

// A synchronous command on this thread (the caller's or the lane's): its coroutine is driven
// by an io_context of its own that this thread runs until the command has answered.
Answer run_inline(const Command* c, CommandContext ctx, Payload payload) {
  asio::io_context here;
  std::optional<Answer> answer;
  asio::co_spawn(
      here, [&]() { return answer_of(c, std::move(ctx), std::move(payload)); },
      [&](std::exception_ptr ep, Answer a) { answer = ep ? thrown_answer(c->name, ep) : std::move(a); });
  here.run();
  if (!answer) {
    // The coroutine stopped waiting for something that never comes: a synchronous command
    // must not wait on the runtime.
    logger()->error("synchronous command did not finish name={}", c->name);
    return to_answer(std::unexpected(commands::CommandError(
        CoreError::internal(fmt::format("synchronous command {} did not finish", c->name)))));
  }
  return std::move(*answer);
}

// A resolver that throws must not end the worker it runs on.
void resolve_logged(const Resolver& resolve, std::string_view name, Answer answer) {
  try {
    resolve(std::move(answer));
  } catch (...) {
    logger()->error("command answer failed name={} error={}", name, exception_text(std::current_exception()));
  }
}

}  // namespace

Dispatcher::Dispatcher(CoreClient client, std::shared_ptr<commands::EventSink> events,
                       boost::asio::any_io_executor runtime, std::shared_ptr<commands::ShellHandle> shell)
    : client_(std::move(client)),
      events_(std::move(events)),
      runtime_(std::move(runtime)),
      shell_(std::move(shell)),
      lane_(asio::make_strand(async::blocking_pool())) {}

bool Dispatcher::invoke(std::string_view name, Payload payload, Resolver resolve) const {
  const Command* c = commands::find_command(name);
  if (!c) {
    logger()->debug("command not found name={}", name);
    resolve(error_answer(not_found_text(name)));
    return false;
  }
  logger()->debug("command start name={} sync={}", c->name, c->synchronous);
  CommandContext ctx{client_, events_, shell_};
  if (c->synchronous && !c->may_block) {
    resolve(run_inline(c, std::move(ctx), std::move(payload)));
    return true;
  }
  if (c->synchronous) {
    asio::post(lane_, [c, ctx = std::move(ctx), payload = std::move(payload), resolve = std::move(resolve)]() mutable {
      resolve_logged(resolve, c->name, run_inline(c, std::move(ctx), std::move(payload)));
    });
    return true;
  }
  asio::co_spawn(
      runtime_,
      [c, ctx = std::move(ctx), payload = std::move(payload), resolve = std::move(resolve)]() mutable {
        return run_task(c, std::move(ctx), std::move(payload), std::move(resolve));
      },
      [name = std::string(c->name)](std::exception_ptr ep) {
        // Only the resolver itself can throw here; the command's own exceptions are answered.
        if (ep) logger()->error("command task failed name={} error={}", name, exception_text(ep));
      });
  return true;
}

bool Dispatcher::invoke_text(std::string_view name, std::string_view args_json, Resolver resolve) const {
  if (!commands::find_command(name)) return invoke(name, nlohmann::json::object(), std::move(resolve));
  auto args = json::parse_strict(args_json);
  if (!args) {
    resolve(error_answer(fmt::format("invalid JSON args for command `{}`: {}", name, args.error().message)));
    return true;
  }
  return invoke(name, std::move(*args), std::move(resolve));
}

}  // namespace vel::dispatch
