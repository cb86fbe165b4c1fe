#include "vel/dispatch/call_router.hpp"

#include <string>
#include <utility>

#include "vel/client/log.hpp"

namespace vel::dispatch {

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
      logged(builtins_.call(routing.group, routing.command, args_json));
      return;
    case Route::refused:
      logged(error_answer(routing.refusal));
      return;
  }
}

}  // namespace vel::dispatch
