/*
 * Decides who holds a local TCP port, so that the gateway's token is not sent to a stranger. The
 * platform's listener rows go through port_state, which reduces them to one PortState, and
 * port_refusal_text turns that state into a message or into no objection. The check for a gateway
 * process can be replaced through a process-wide seam.
 */
#include "vel/gateway/process/port_holder.hpp"

#include <unistd.h>

#include <string_view>

#include <fmt/format.h>

namespace vel::gateway {
namespace {

// The addresses of a listening socket that a connection to 127.0.0.1 can reach. A socket on
// "::" may be IPv6-only, which its row does not tell: it counts all the same.
bool answers_ipv4_loopback(std::string_view address) {
  return address == "127.0.0.1" || address == "0.0.0.0" || address == "::" || address == "::ffff:127.0.0.1" ||
         address == "::ffff:0.0.0.0";
}

GatewayProcessSeam& gateway_process_seam() {
  static GatewayProcessSeam seam;
  return seam;
}

const char* holder_name(PortHolder h) {
  switch (h) {
    case PortHolder::free: return "free";
    case PortHolder::our_gateway: return "our gateway";
    case PortHolder::our_program: return "our program";
    case PortHolder::unseen_program: return "unseen program";
    case PortHolder::other_account: return "other account";
  }
  return "?";
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const PortState& s) {
  return os << "{" << holder_name(s.holder) << " pid " << (s.pid ? std::to_string(*s.pid) : "none") << " uid "
            << s.uid << "}";
}

// The strictest finding wins: one listener of another account outweighs a gateway of ours beside
// it. our_gateway is returned only when every counted listener has a known process, belongs to
// self and passes is_gateway.
PortState port_state(const std::vector<platform::PortListener>& listeners, uid_t self,
                     const std::function<bool(pid_t)>& is_gateway) {
  std::vector<const platform::PortListener*> counted;
  for (const platform::PortListener& l : listeners)
    if (answers_ipv4_loopback(l.socket.address)) counted.push_back(&l);
  // A port held only on some other address, such as a LAN one, ends here too, for no loopback
  // connection reaches it.
  if (counted.empty()) return {};

  // Another account anywhere among them, whatever else holds the port beside it.
  for (const platform::PortListener* l : counted) {
    if (l->socket.uid != self) return {PortHolder::other_account, l->pid, l->socket.uid};
    // The socket's owner and the account of the process holding it can differ, so both must be
    // self.
    if (l->process_uid && *l->process_uid != self) return {PortHolder::other_account, l->pid, *l->process_uid};
  }
  for (const platform::PortListener* l : counted) {
    // Without its process (or its account, when it ended while being read) nothing says it is ours.
    if (!l->pid || !l->process_uid) return {PortHolder::unseen_program, l->pid, l->socket.uid};
    // The first listener that fails decides, and the pid in the result is the one to name to the
    // user.
    if (!is_gateway(*l->pid)) return {PortHolder::our_program, l->pid, l->socket.uid};
  }
  return {PortHolder::our_gateway, counted.front()->pid, counted.front()->socket.uid};
}

PortState local_port_state(std::uint16_t port) {
  const GatewayProcessSeam& seam = gateway_process_seam();
  // Holding the seam by reference is fine, as it is a static that outlives the lambda. The
  // platform's check also gets the port, while a seam sees only the pid.
  auto is_gateway = [port, &seam](pid_t pid) { return seam ? seam(pid) : platform::is_gateway_process(pid, port); };
  return port_state(platform::port_listeners(port), ::geteuid(), is_gateway);
}

// No text means no objection, which covers a free port as well as our own gateway; callers that
// need a running gateway must look at the holder itself.
std::optional<std::string> port_refusal_text(std::uint16_t port, const PortState& state) {
  switch (state.holder) {
    case PortHolder::free:
    case PortHolder::our_gateway:
      return std::nullopt;
    case PortHolder::our_program: {
      // The program may have ended since the listing, in which case its path is shown as "?".
      const auto exe = state.pid ? platform::process_exe(*state.pid) : std::nullopt;
      return fmt::format("port {} is taken by another program (pid {}, {})", port, state.pid.value_or(0),
                         exe ? exe->string() : std::string("?"));
    }
    case PortHolder::unseen_program:
      return fmt::format("127.0.0.1:{} is held by a process Velmora cannot find (uid {}); Velmora will not send it "
                         "the gateway's token",
                         port, state.uid);
    case PortHolder::other_account:
      return fmt::format("127.0.0.1:{} is held by another account (uid {}); Velmora will not send it the gateway's "
                         "token",
                         port, state.uid);
  }
  return std::nullopt;
}

std::optional<std::string> local_port_refusal(std::uint16_t port) {
  return port_refusal_text(port, local_port_state(port));
}

// Replaces the check for all later calls in the process; an empty seam brings the platform's check
// back.
void set_gateway_process_seam(GatewayProcessSeam seam) { gateway_process_seam() = std::move(seam); }

}  // namespace vel::gateway
