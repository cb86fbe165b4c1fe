#pragma once

// Every IPC call of the page, to whoever answers it: the program's commands to the dispatcher,
// the shell's built-ins that the permission table allows to Builtins, anything else refused
// with its text (acl.hpp). The window's IPC glue hands it each call and forwards the answer:
//
//   CallRouter router{dispatcher, builtins};
//   router.call(name, args_json, [id, ui](Answer a) { ui.post([=] { reply(id, a.ok, a.json); }); });
//
// The answer comes exactly once: a built-in and a refusal on the calling thread before call()
// returns, except a built-in that may block (the updater's), which runs on the blocking pool,
// one at a time in the order of the calls, and is answered from there; a program command where
// the dispatcher answers it (dispatcher.hpp).

#include <string_view>

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "vel/dispatch/acl.hpp"
#include "vel/dispatch/builtins.hpp"
#include "vel/dispatch/dispatcher.hpp"

namespace vel::dispatch {

class CallRouter {
 public:
  // Both must outlive the router. `origin` is where the calls come from: the shell has one
  // window, labelled "main", showing our own page.
  CallRouter(const Dispatcher& commands, Builtins& builtins, CallOrigin origin = {});
  // Waits for the built-ins it handed to the blocking pool: none of them reaches the built-ins
  // after the router went. Never call it from the blocking pool.
  ~CallRouter();
  CallRouter(const CallRouter&) = delete;
  CallRouter& operator=(const CallRouter&) = delete;

  void call(std::string_view name, std::string_view args_json, Resolver resolve) const;

 private:
  const Dispatcher& commands_;
  Builtins& builtins_;
  CallOrigin origin_;
  boost::asio::strand<boost::asio::thread_pool::executor_type> slow_builtins_;
};

}  // namespace vel::dispatch
