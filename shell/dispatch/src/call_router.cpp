/*
 * Takes each call from the page, has route_call sort it, and passes it to the dispatcher, to a
 * built-in, or straight back as a refusal. Whichever way it goes, the answer passes through one
 * wrapper that logs it before resolving. Built-ins that may block run in order on a strand of the
 * blocking pool, the others on the calling thread.
 */
#include "vel/dispatch/call_router.hpp"

#include <future>
#include <string>
#include <utility>

#include <boost/asio/post.hpp>

#include "vel/async/blocking.hpp"
#include "vel/client/log.hpp"

namespace vel::dispatch {

CallRouter::CallRouter(const Dispatcher& commands, Builtins& builtins, CallOrigin origin)
    : commands_(commands),
      builtins_(builtins),
      origin_(origin),
      slow_builtins_(boost::asio::make_strand(async::blocking_pool().get_executor())) {}

CallRouter::~CallRouter() {
  // The lane runs one built-in at a time, in order: this one ends after every one before it.
  std::promise<void> drained;
  // Queued tasks use the built-ins by reference, so those must outlive this wait. Destroying the
  // router from a task on this lane would wait for itself.
  boost::asio::post(slow_builtins_, [&drained] { drained.set_value(); });
  drained.get_future().wait();
}

void CallRouter::call(std::string_view name, std::string_view args_json, Resolver resolve) const {
  Resolver logged = [name = std::string(name), resolve = std::move(resolve)](Answer a) {
    log::get("velmora_lib")->debug("command {} answered ok={}", name, a.ok);
    resolve(std::move(a));
  };
  const Routing routing = route_call(name, origin_);
  switch (routing.route) {
    case Route::program_command:
      commands_.invoke_text(name, args_json, std::move(logged));
      return;
    case Route::builtin:
      if (Builtins::may_block(routing.group)) {
        // The routing's views and the argument text may be gone when the task runs, hence the
        // copies.
        boost::asio::post(slow_builtins_, [&builtins = builtins_, group = std::string(routing.group),
                                           command = std::string(routing.command), args = std::string(args_json),
                                           logged = std::move(logged)] { logged(builtins.call(group, command, args)); });
        return;
      }
      logged(builtins_.call(routing.group, routing.command, args_json));
      return;
    case Route::refused:
      logged(error_answer(routing.refusal));
      return;
  }
}

}  // namespace vel::dispatch
