/*
 * Browses for mDNS services through Avahi and turns its callbacks into a stream of events. A
 * browser owns one Avahi client and a poll thread; each browse adds a service browser, which
 * starts a resolver for every interface and protocol a service is announced on. Callbacks on the
 * poll thread update the browse's services and push events into its queue, while readers wait on
 * that queue with a deadline. The poll lock guards what callers and callbacks share, and the queue
 * has its own mutex. Shutdown closes the queues and asks the thread to quit; the destructor joins
 * it and frees the Avahi objects.
 */
#include "vel/discovery/avahi_mdns.hpp"

#include <arpa/inet.h>
#include <pthread.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace vel::discovery {
namespace {

// The events of one browse, pushed by the poll thread and taken by the discovery's waits.
class EventQueue final : public MdnsEventStream {
 public:
  void push(MdnsEvent event) {
    {
      std::lock_guard lock(mu_);
      // Nothing is added once the queue is closed, so a last event has to be pushed before close
      // is called.
      if (closed_) return;
      events_.push_back(std::move(event));
    }
    cv_.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // Events still queued are handed out before the end is reported, even after close. An event that
  // is present is also returned when the deadline has already passed.
  MdnsReceived recv_until(std::chrono::steady_clock::time_point deadline) override {
    std::unique_lock lock(mu_);
    if (!cv_.wait_until(lock, deadline, [this] { return !events_.empty() || closed_; })) return DeadlinePassed{};
    // The wait ended with the condition true, so an empty queue can only mean that it was closed.
    if (events_.empty()) return StreamClosed{};
    MdnsEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<MdnsEvent> events_;
  bool closed_ = false;
};

struct Browse;

// One resolver: a service on one interface and protocol, asked for addresses of that protocol.
struct ResolverSlot {
  // The slot's address is given to Avahi as user data, so a slot must not move or be destroyed
  // while its resolver lives.
  Browse* browse = nullptr;
  std::string full_name;
  AvahiIfIndex interface = AVAHI_IF_UNSPEC;
  AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
  // Null once the resolver has been freed. The slot itself stays in the list until the service is
  // dropped.
  AvahiServiceResolver* resolver = nullptr;
};

// What a browse knows of one full name: where it is announced, its resolvers, and its record
// with every address resolved so far.
struct ServiceState {
  std::set<std::pair<AvahiIfIndex, AvahiProtocol>> announced_on;
  // Held by pointer so that growing the vector does not move the slots.
  std::vector<std::unique_ptr<ResolverSlot>> resolvers;
  ResolvedService record;
};

struct Browse {
  AvahiClient* client = nullptr;
  std::string type;    // "_openclaw-gw._tcp"
  std::string domain;  // "local"
  std::string service_type;  // as asked: "_openclaw-gw._tcp.local."
  // Shared with the reader, whose stream stays usable after the browse is gone.
  std::shared_ptr<EventQueue> queue = std::make_shared<EventQueue>();
  AvahiServiceBrowser* browser = nullptr;
  // Keyed by full name. The callbacks change it while the poll lock is held.
  std::map<std::string, ServiceState> services;
};

// "Lab GW" + "_openclaw-gw._tcp" + "local" -> "Lab GW._openclaw-gw._tcp.local."
std::string full_name_of(const char* name, const char* type, const char* domain) {
  return std::string(name) + "." + type + "." + domain + ".";
}

// Splits "_openclaw-gw._tcp.local." into the type "_openclaw-gw._tcp" and the domain "local".
std::pair<std::string, std::string> split_service_type(std::string_view s) {
  while (s.ends_with('.')) s.remove_suffix(1);
  // The length less one keeps "._tcp" and drops the dot behind it. "_http._tcp.example.com." gives
  // "_http._tcp" and "example.com"; a name with nothing after the protocol, such as "_http._tcp",
  // falls through to the domain "local".
  for (std::string_view proto : {"._tcp.", "._udp."}) {
    const auto at = s.find(proto);
    if (at != std::string_view::npos)
      return {std::string(s.substr(0, at + proto.size() - 1)), std::string(s.substr(at + proto.size()))};
  }
  return {std::string(s), "local"};
}

std::optional<boost::asio::ip::address> to_address(const AvahiAddress* a) {
  if (!a) return std::nullopt;
  // Avahi holds the IPv4 address in network byte order, while address_v4 takes a number in host
  // order. IPv6 is a byte array and is copied as it stands.
  if (a->proto == AVAHI_PROTO_INET) return boost::asio::ip::address_v4(ntohl(a->data.ipv4.address));
  if (a->proto == AVAHI_PROTO_INET6) {
    boost::asio::ip::address_v6::bytes_type bytes;
    std::copy(std::begin(a->data.ipv6.address), std::end(a->data.ipv6.address), bytes.begin());
    return boost::asio::ip::address_v6(bytes);
  }
  return std::nullopt;
}

// The TXT properties, in the order they came on the wire (the order of Avahi's list).
std::vector<TxtProperty> to_txt(AvahiStringList* list) {
  std::vector<TxtProperty> out;
  for (AvahiStringList* l = list; l; l = avahi_string_list_get_next(l)) {
    char* key = nullptr;
    char* value = nullptr;
    size_t size = 0;
    // An entry that cannot be split is left out and the rest are kept.
    if (avahi_string_list_get_pair(l, &key, &value, &size) < 0) continue;
    TxtProperty p{key ? key : "", std::nullopt};
    // A null value means a key without "=", which stays distinct from an empty value. The size is
    // passed because TXT values may contain zero bytes.
    if (value) p.value = std::string(value, size);
    // Avahi allocated both strings for the caller, so they are released with its own function once
    // copied.
    avahi_free(key);
    avahi_free(value);
    out.push_back(std::move(p));
  }
  return out;
}

// Clearing the pointer allows repeated calls: a removal may free the same slot by interface and
// then again with the whole service.
void free_resolver(ResolverSlot& slot) {
  if (slot.resolver) avahi_service_resolver_free(slot.resolver);
  slot.resolver = nullptr;
}

// Each answer overwrites host, port and TXT, but addresses add up over all resolvers of the
// service. If IPv4 answers first and IPv6 second, the first event carries one address and the
// second carries both. Avahi may call again when the data changes, so a service can be reported as
// resolved more than once.
void on_resolved(AvahiServiceResolver* /*r*/, AvahiIfIndex /*interface*/, AvahiProtocol /*protocol*/,
                 AvahiResolverEvent event, const char* /*name*/, const char* /*type*/, const char* /*domain*/,
                 const char* host_name, const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                 AvahiLookupResultFlags /*flags*/, void* userdata) {
  auto* slot = static_cast<ResolverSlot*>(userdata);
  Browse& browse = *slot->browse;
  if (event != AVAHI_RESOLVER_FOUND) {
    // Timed out or failed on this interface and protocol; the others may still answer.
    free_resolver(*slot);
    return;
  }
  auto it = browse.services.find(slot->full_name);
  if (it == browse.services.end()) return;
  ResolvedService& record = it->second.record;
  record.full_name = slot->full_name;
  // Avahi gives the name without the final dot: "lab.local" becomes "lab.local.", matching the
  // form of the full names.
  record.host_name = host_name ? std::string(host_name) + "." : std::string();
  record.port = port;
  record.txt = to_txt(txt);
  if (auto a = to_address(address); a && std::find(record.addresses.begin(), record.addresses.end(), *a) ==
                                             record.addresses.end())
    record.addresses.push_back(*a);
  // Pushes a copy, so the reader's record does not change with later answers.
  browse.queue->push(ServiceResolved{record});
}

void on_browsed(AvahiServiceBrowser* /*b*/, AvahiIfIndex interface, AvahiProtocol protocol,
                AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                AvahiLookupResultFlags /*flags*/, void* userdata) {
  auto& browse = *static_cast<Browse*>(userdata);
  switch (event) {
    case AVAHI_BROWSER_NEW: {
      const std::string full = full_name_of(name, type, domain);
      ServiceState& service = browse.services[full];
      // Sent for every announcement, so a service seen on two interfaces is reported as found
      // twice. Only the resolver below is limited to one for each pair of interface and protocol.
      browse.queue->push(ServiceFound{browse.service_type, full});
      if (!service.announced_on.insert({interface, protocol}).second) return;
      auto slot = std::make_unique<ResolverSlot>();
      slot->browse = &browse;
      slot->full_name = full;
      slot->interface = interface;
      slot->protocol = protocol;
      // Addresses of the protocol the service was seen on: IPv4 over IPv4, IPv6 over IPv6.
      slot->resolver = avahi_service_resolver_new(browse.client, interface, protocol, name, type, domain, protocol,
                                                  static_cast<AvahiLookupFlags>(0), on_resolved, slot.get());
      // Moving the pointer into the list leaves the slot at the address Avahi was given.
      if (slot->resolver) service.resolvers.push_back(std::move(slot));
      return;
    }
    case AVAHI_BROWSER_REMOVE: {
      const std::string full = full_name_of(name, type, domain);
      auto it = browse.services.find(full);
      if (it == browse.services.end()) return;
      ServiceState& service = it->second;
      // One pair is gone, not necessarily the service. Seen over IPv4 and IPv6, it survives the
      // first removal without an event; the second one empties the set and reports it as removed.
      service.announced_on.erase({interface, protocol});
      for (auto& slot : service.resolvers)
        if (slot->interface == interface && slot->protocol == protocol) free_resolver(*slot);
      if (!service.announced_on.empty()) return;  // still announced elsewhere
      for (auto& slot : service.resolvers) free_resolver(*slot);
      // Ends the life of the service reference. The event below uses the local name for that
      // reason.
      browse.services.erase(it);
      browse.queue->push(ServiceRemoved{browse.service_type, full});
      return;
    }
    case AVAHI_BROWSER_FAILURE:
      // Pushed before closing, since a closed queue takes no more events.
      browse.queue->push(SearchStopped{browse.service_type});
      browse.queue->close();
      return;
    // These only mark the end of a first batch. The browse stays open for services that appear
    // later.
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
      return;
  }
}

// Run as a timeout because a thread can be named through pthread_self only from within, and this
// is code that runs on the poll thread. It fires once and frees its own timeout.
void name_poll_thread(AvahiTimeout* t, void* userdata) {
  pthread_setname_np(pthread_self(), "mDNS_daemon");
  static_cast<const AvahiPoll*>(userdata)->timeout_free(t);
}

void quit_poll(AvahiTimeout* t, void* userdata) {
  auto* poll = static_cast<AvahiThreadedPoll*>(userdata);
  avahi_threaded_poll_get(poll)->timeout_free(t);
  avahi_threaded_poll_quit(poll);
}

class AvahiBrowser final : public MdnsBrowser {
 public:
  // On an early return the destructor of the half-built object frees what has been created so far,
  // which is why each handle goes into its member at once.
  static std::expected<std::unique_ptr<MdnsBrowser>, std::string> start() {
    std::unique_ptr<AvahiBrowser> self(new AvahiBrowser());
    self->poll_ = avahi_threaded_poll_new();
    if (!self->poll_) return std::unexpected(std::string(avahi_strerror(AVAHI_ERR_NO_MEMORY)));
    const AvahiPoll* api = avahi_threaded_poll_get(self->poll_);
    int error = 0;
    // The callback may run before this call returns, when client_ is still null. It therefore
    // touches only failed_ and the list of browses.
    self->client_ = avahi_client_new(api, static_cast<AvahiClientFlags>(0), &AvahiBrowser::on_client, self.get(), &error);
    if (!self->client_) return std::unexpected(std::string(avahi_strerror(error)));
    struct timeval now;
    avahi_elapse_time(&now, 0, 0);
    // Added before the thread starts, so the poll lock is not needed yet.
    api->timeout_new(api, &now, name_poll_thread, const_cast<AvahiPoll*>(api));
    if (avahi_threaded_poll_start(self->poll_) < 0) return std::unexpected(std::string("cannot start the poll thread"));
    self->running_ = true;
    return std::unique_ptr<MdnsBrowser>(std::move(self));
  }

  // The order matters. Stopping the thread first ensures that no callback runs during the rest;
  // closing the queues wakes waiting readers; the client goes before the browses because its
  // callbacks point into them, and the poll goes last because the client uses it. It must not run
  // on the poll thread, which would then wait for itself.
  ~AvahiBrowser() override {
    if (running_) avahi_threaded_poll_stop(poll_);
    for (auto& b : browses_) b->queue->close();
    if (client_) avahi_client_free(client_);  // frees its browsers and resolvers too
    browses_.clear();
    if (poll_) avahi_threaded_poll_free(poll_);
  }

  std::expected<std::shared_ptr<MdnsEventStream>, std::string> browse(std::string_view service_type) override {
    auto b = std::make_unique<Browse>();
    b->client = client_;
    b->service_type = std::string(service_type);
    std::tie(b->type, b->domain) = split_service_type(service_type);
    // Held until the browse is in the list, so no callback can run before the setup is complete.
    // This also makes SearchStarted the first event in the queue.
    avahi_threaded_poll_lock(poll_);
    b->browser = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, b->type.c_str(),
                                           b->domain.c_str(), static_cast<AvahiLookupFlags>(0), on_browsed, b.get());
    // Read under the lock, before another call on the client can change the error.
    const int error = b->browser ? 0 : avahi_client_errno(client_);
    if (b->browser) {
      b->queue->push(SearchStarted{b->service_type});
      // The failure callback closes only browses that were listed when it ran, so one added later
      // is closed here.
      if (failed_) b->queue->close();
    }
    // Taken before the browse is moved into the list.
    std::shared_ptr<EventQueue> queue = b->queue;
    if (b->browser) browses_.push_back(std::move(b));
    avahi_threaded_poll_unlock(poll_);
    if (error) return std::unexpected(std::string(avahi_strerror(error)));
    return std::shared_ptr<MdnsEventStream>(std::move(queue));
  }

  // Wakes the readers and returns without waiting for the thread to end. running_ stays true, so
  // the destructor still joins it, and quitting_ keeps a second call from adding another timeout.
  void shutdown() override {
    if (!running_) return;
    avahi_threaded_poll_lock(poll_);
    for (auto& b : browses_) b->queue->close();
    if (!quitting_) {
      // Quitting is only allowed from the poll's own thread: leave it a timeout that does it.
      const AvahiPoll* api = avahi_threaded_poll_get(poll_);
      struct timeval now;
      avahi_elapse_time(&now, 0, 0);
      api->timeout_new(api, &now, quit_poll, poll_);
      quitting_ = true;
    }
    avahi_threaded_poll_unlock(poll_);
  }

 private:
  AvahiBrowser() = default;

  // Runs inside avahi_client_new (on the caller's thread) and later on the poll thread.
  static void on_client(AvahiClient* /*c*/, AvahiClientState state, void* userdata) {
    if (state != AVAHI_CLIENT_FAILURE) return;
    // The daemon went away: every browse ends.
    auto* self = static_cast<AvahiBrowser*>(userdata);
    // Kept for browses started later, which this loop cannot reach.
    self->failed_ = true;
    for (auto& b : self->browses_) b->queue->close();
  }

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  bool running_ = false;
  bool quitting_ = false;
  bool failed_ = false;
  // Held by pointer because each browse's address is the user data of its Avahi browser and is
  // stored in its resolver slots.
  std::vector<std::unique_ptr<Browse>> browses_;
};

class AvahiFacility final : public MdnsFacility {
 public:
  std::expected<std::unique_ptr<MdnsBrowser>, std::string> start() override { return AvahiBrowser::start(); }
};

}  // namespace

std::unique_ptr<MdnsFacility> avahi_mdns_facility() { return std::make_unique<AvahiFacility>(); }

}  // namespace vel::discovery
