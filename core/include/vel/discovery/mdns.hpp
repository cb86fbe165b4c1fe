#pragma once

// The mDNS/DNS-SD browser a LAN discovery runs on, as a small interface so that the discovery
// itself can run against a scripted one.
//
//   auto browser = facility.start();                       // its own thread
//   auto events = (*browser)->browse("_openclaw-gw._tcp.local.");
//   MdnsReceived r = (*events)->recv_until(deadline);      // blocks: run it on the blocking pool
//   (*browser)->shutdown();                                // returns at once
//
// Failures are the facility's own texts; the caller decides what they become.

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "vel/discovery/candidate.hpp"

namespace vel::discovery {

struct SearchStarted {
  std::string service_type;
};
struct ServiceFound {
  std::string service_type;
  std::string full_name;
};
struct ServiceResolved {
  ResolvedService record;
};
struct ServiceRemoved {
  std::string service_type;
  std::string full_name;
};
struct SearchStopped {
  std::string service_type;
};
using MdnsEvent = std::variant<SearchStarted, ServiceFound, ServiceResolved, ServiceRemoved, SearchStopped>;

// What one receive gave: an event, the deadline passing first, or the end of the stream.
struct DeadlinePassed {};
struct StreamClosed {};
using MdnsReceived = std::variant<MdnsEvent, DeadlinePassed, StreamClosed>;

// The events of one browse. Safe to use from any one thread at a time.
class MdnsEventStream {
 public:
  virtual ~MdnsEventStream() = default;
  // Blocks until the next event, `deadline`, or the stream's end. Events queued before the end
  // are still delivered.
  virtual MdnsReceived recv_until(std::chrono::steady_clock::time_point deadline) = 0;
};

// A running browser with a thread of its own.
class MdnsBrowser {
 public:
  virtual ~MdnsBrowser() = default;
  // Browses `service_type` (such as "_openclaw-gw._tcp.local.").
  virtual std::expected<std::shared_ptr<MdnsEventStream>, std::string> browse(std::string_view service_type) = 0;
  // Tells the browser to stop; does not wait for it. Its streams close.
  virtual void shutdown() = 0;
};

class MdnsFacility {
 public:
  virtual ~MdnsFacility() = default;
  virtual std::expected<std::unique_ptr<MdnsBrowser>, std::string> start() = 0;
};

}  // namespace vel::discovery
