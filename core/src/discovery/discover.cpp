/*
 * Browses for gateways over mDNS for a bounded time and returns those still known when the window
 * closes. The coroutine starts a browser, then alternates between waiting for one event on a
 * blocking worker and applying it to a map kept by full service name. Records become candidates
 * only after the browser is shut down. A failure to start, browse or wait comes back as an
 * internal error whose prefix names the stage.
 */
#include "vel/discovery/discover.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "vel/async/blocking.hpp"
#include "vel/discovery/avahi_mdns.hpp"

namespace vel::discovery {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kDefaultWindowMs = 3000;
constexpr std::uint32_t kMinWindowMs = 200;
constexpr std::uint32_t kMaxWindowMs = 10'000;

// The text of a failed blocking wait: what the task threw, or the error it returned.
std::string join_failure_text(const CoreError& e) {
  if (const auto* failed = e.get<CoreError::BlockingTaskFailed>()) return failed->text;
  if (const auto* internal = e.get<CoreError::Internal>()) return internal->text;
  return e.display();
}

// Applies one event to the records kept by full name.
void apply_event(const MdnsEvent& event, std::unordered_map<std::string, ResolvedService>& found) {
  if (const auto* resolved = std::get_if<ServiceResolved>(&event)) {
    // A service resolved again replaces its earlier record, so the newest address and port count
    // and no name yields two candidates.
    found.insert_or_assign(resolved->record.full_name, resolved->record);
  } else if (const auto* removed = std::get_if<ServiceRemoved>(&event)) {
    // Erasing a name that was never resolved does nothing, so removals may come in any order.
    found.erase(removed->full_name);
  }
  // Search started, service found and search stopped change nothing.
}

}  // namespace

std::chrono::milliseconds discovery_window(std::optional<std::uint32_t> timeout_ms) {
  // No value gives 3000 ms; 0 or 50 is raised to 200 and 60000 is cut to 10000.
  const std::uint32_t ms = std::clamp(timeout_ms.value_or(kDefaultWindowMs), kMinWindowMs, kMaxWindowMs);
  return std::chrono::milliseconds(ms);
}

asio::awaitable<Result<std::vector<GatewayCandidate>>> discover_lan_gateways(MdnsFacility& facility,
                                                                            std::optional<std::uint32_t> timeout_ms) {
  const std::chrono::milliseconds window = discovery_window(timeout_ms);

  auto started = facility.start();
  if (!started) co_return fail(CoreError::internal("mdns daemon: " + started.error()));
  std::unique_ptr<MdnsBrowser> browser = std::move(*started);

  auto browsing = browser->browse(kGatewayServiceType);
  if (!browsing) {
    // The browser is already running here, so this early return has to stop it as well.
    browser->shutdown();
    co_return fail(CoreError::internal("mdns browse: " + browsing.error()));
  }
  std::shared_ptr<MdnsEventStream> events = std::move(*browsing);

  // Fixed once, before the loop: each wait gets only the time that is left, so a stream of events
  // cannot stretch the window.
  const Clock::time_point deadline = Clock::now() + window;
  std::unordered_map<std::string, ResolvedService> found;
  for (;;) {
    if (Clock::now() >= deadline) break;
    // The task holds its own share of the stream, which keeps it alive for the worker thread even
    // if this coroutine is destroyed during the wait.
    auto wait = [events, deadline]() -> Result<MdnsReceived> { return events->recv_until(deadline); };
    auto waiting = async::spawn_blocking(std::move(wait));
    auto received = co_await std::move(waiting);
    if (!received) {
      browser->shutdown();
      co_return fail(CoreError::internal("mdns recv join: " + join_failure_text(received.error())));
    }
    const auto* event = std::get_if<MdnsEvent>(&*received);
    if (!event) break;  // the deadline passed or the stream ended
    apply_event(*event, found);
  }

  // No wait is running any more, since each one was awaited. The stream is let go before the
  // browser that made it.
  browser->shutdown();
  events.reset();
  browser.reset();

  std::vector<GatewayCandidate> candidates;
  candidates.reserve(found.size());
  // The map has no fixed order, so neither has the result; a caller that needs a stable list must
  // sort it.
  for (const auto& [name, record] : found) candidates.push_back(candidate_from_record(record));
  co_return candidates;
}

asio::awaitable<Result<std::vector<GatewayCandidate>>> discover_lan_gateways(std::optional<std::uint32_t> timeout_ms) {
  // The other overload takes the facility by reference, so it is owned here until that call has
  // been awaited to its end.
  std::unique_ptr<MdnsFacility> facility = avahi_mdns_facility();
  auto found = co_await discover_lan_gateways(*facility, timeout_ms);
  co_return found;
}

}  // namespace vel::discovery
