#pragma once

// The one door from the page into the program's own commands. The shell's IPC glue hands it
// every call that is not a built-in of the shell:
//
//   Dispatcher d{client, events, io.get_executor()};
//   d.invoke_text(name, args_json, [id, ui](Answer a) { ui.post([=] { reply(id, a.ok, a.json); }); });
//
// Calls run where commands::CommandRunner runs them (runner.hpp): a synchronous command on the
// calling thread (the GTK main thread), answered before invoke returns, unless it may block
// (Command::may_block: the credential store, a D-Bus peer, files from the page): such a command
// runs on the worker lane, one at a time in the order of the calls, and is answered from there;
// invoke returns at once, so a store that waits for the user to unlock it never holds up the
// window. An asynchronous command runs as a detached task on the runtime's executor and is
// answered from one of its threads; invoke returns before its arguments are even read. Nothing
// limits how many calls run at once, nor how long they take.
//
// The resolver is called exactly once per call, the unknown name included:
//   - unknown name (exact bytes, case-sensitive): "Command <name> not found", invoke returns false;
//   - an argument that is absent, null where not optional, or of the wrong type:
//     "invalid args `<key>` for command `<name>`: <reason>", the command does not run;
//   - a bytes payload: the first key the command reads fails with "command <name> expected a
//     value for key <key> but the IPC call used a bytes payload"; a command reading no key runs;
//   - success: the value's JSON (null for a command without a value);
//   - failure: the error's display text as a JSON string.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "vel/core_client/core_client.hpp"
#include "vel/commands/events.hpp"
#include "vel/commands/run.hpp"
#include "vel/commands/runner.hpp"
#include "vel/commands/shell.hpp"
#include "vel/dispatch/answer.hpp"

namespace vel::dispatch {

using commands::BytesPayload;
using commands::Payload;

// Called once with the call's answer: from the calling thread for a synchronous command that
// does not block or a refused call, from the worker lane for one that may block, else from a
// runtime thread. Whoever delivers answers to the page hops to the page's thread itself.
using Resolver = std::function<void(Answer)>;

class Dispatcher {
 public:
  // `runtime` runs the asynchronous commands; the synchronous commands that may block run on
  // a strand of the blocking pool. The client and event sink are handed to every command and
  // live as long as any task that holds them.
  Dispatcher(CoreClient client, std::shared_ptr<commands::EventSink> events, boost::asio::any_io_executor runtime,
             std::shared_ptr<commands::ShellHandle> shell = nullptr);

  // True when `name` is one of the program's commands, whether or not the call succeeds.
  bool invoke(std::string_view name, Payload payload, Resolver resolve) const;

  // The same with the payload as the JSON text the page sent. Text that is not one JSON value
  // is answered "invalid JSON args for command `<name>`: <reader's message>" and nothing runs.
  bool invoke_text(std::string_view name, std::string_view args_json, Resolver resolve) const;

 private:
  CoreClient client_;
  std::shared_ptr<commands::EventSink> events_;
  std::shared_ptr<commands::ShellHandle> shell_;
  commands::CommandRunner runner_;
};

}  // namespace vel::dispatch
