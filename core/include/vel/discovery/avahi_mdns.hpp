#pragma once

// The mDNS facility of this platform: the Avahi daemon, reached through its client library on
// the D-Bus system bus. Each browser runs an AvahiThreadedPoll (thread "mDNS_daemon") with a
// client of its own; a browse resolves every service it finds over IPv4 and IPv6 and delivers
// one record per full name holding all addresses seen so far. Without a running daemon, start()
// fails with Avahi's text (such as "Daemon not running").

#include <memory>

#include "vel/discovery/mdns.hpp"

namespace vel::discovery {

std::unique_ptr<MdnsFacility> avahi_mdns_facility();

}  // namespace vel::discovery
