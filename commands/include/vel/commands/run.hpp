#pragma once

// The one way a command is run: by its name, with the call's payload, in a context. The
// shell's dispatcher, vel-invoke and the command suites all run commands through it:
//
//   CommandResult r = co_await run_command("rename_conversation", json{{"id", id}, {"title", t}},
//                                          CommandContext{client, events});
//
// It answers, without ever throwing:
//   - a name not in the table (exact bytes, case-sensitive): "Command <name> not found";
//   - a bytes payload: the first key the command reads fails with "command <name> expected a
//     value for key <key> but the IPC call used a bytes payload"; a command reading no key runs
//     as with an empty object;
//   - otherwise the command's own result, its argument errors included
//     ("invalid args `<key>` for command `<name>`: <reason>");
//   - an exception out of the command (a bug): Internal "command threw: <what>".
// Where the call runs (the calling thread, a worker, the runtime) is runner.hpp's business.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/commands/registry.hpp"
#include "vel/commands/result.hpp"

namespace vel::commands {

// A call whose body is raw bytes instead of a JSON object (the page's invoke with an
// ArrayBuffer). No command reads bytes, so only the fact matters.
struct BytesPayload {
  std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<nlohmann::json, BytesPayload>;

// "Command <name> not found": the answer to a name nobody knows.
std::string unknown_command_text(std::string_view name);

// A call's arguments sent as JSON text, read as one JSON value; text that is not is
// "invalid JSON args for command `<name>`: <reader's message>".
ArgResult<nlohmann::json> read_call_json(std::string_view name, std::string_view args_json);

// Runs the command `name` to its end on the executor that awaits it. `ctx.command` is set to
// the command's name; the rest of the context is handed over as given.
boost::asio::awaitable<CommandResult> run_command(std::string name, Payload payload, CommandContext ctx);

}  // namespace vel::commands
