/*
 * Joins the page's calls to the command runner: each call gets a context made from the stored
 * client, event sink and shell handle, and its result is turned into an Answer on whichever thread
 * the runner reports it. Both entry points return the runner's own verdict on the name.
 */
#include "vel/dispatch/dispatcher.hpp"

#include <utility>

namespace vel::dispatch {

Dispatcher::Dispatcher(CoreClient client, std::shared_ptr<commands::EventSink> events,
                       boost::asio::any_io_executor runtime, std::shared_ptr<commands::ShellHandle> shell)
    : client_(std::move(client)), events_(std::move(events)), shell_(std::move(shell)), runner_(std::move(runtime)) {}

bool Dispatcher::invoke(std::string_view name, Payload payload, Resolver resolve) const {
  return runner_.run(name, std::move(payload), commands::CommandContext{client_, events_, shell_},
                     [resolve = std::move(resolve)](commands::CommandResult r) { resolve(to_answer(r)); });
}

// The text goes to the runner unparsed, so the runner also produces the answer for invalid JSON.
bool Dispatcher::invoke_text(std::string_view name, std::string_view args_json, Resolver resolve) const {
  return runner_.run_text(name, args_json, commands::CommandContext{client_, events_, shell_},
                          [resolve = std::move(resolve)](commands::CommandResult r) { resolve(to_answer(r)); });
}

}  // namespace vel::dispatch
