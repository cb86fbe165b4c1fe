// The browse loop of a LAN discovery against a scripted mDNS facility: what it keeps, when it
// stops, and how the facility's failures read.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "vel/discovery/discover.hpp"
#include "vel/testing/support.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace vel::discovery;
using Clock = std::chrono::steady_clock;

// Runs the LAN discovery against a scripted facility and checks its results, its stopping rule and
// its error texts. A test fills a Script; the facility's start() turns it into a browser holding a
// stream, and the stream plays one step for each receive. All three doubles write what they were
// asked into one shared Seen, which the test reads once discovery has returned. Timing uses the
// real steady clock, so the only test that sits through a window asks for the shortest one.
struct Throw {};  // the wait itself fails
using Step = std::variant<MdnsEvent, StreamClosed, Throw>;

// What the facility saw, shared by the facility, its browser and its stream.
struct Seen {
  // Held by the doubles whenever they write here, so calls arriving on different threads do not
  // race on these fields. The tests read without it, which is fine only after discover() has
  // returned.
  std::mutex mu;
  std::vector<std::string> browsed;
  int shutdowns = 0;
  int receives = 0;
  Clock::time_point browse_returned{};
  std::vector<Clock::time_point> deadlines;
};

// Plays `steps` one per receive; when they run out it reports the deadline as passed at once,
// or, with `repeat_found`, keeps answering "service found" until the deadline.
class ScriptedStream : public MdnsEventStream {
 public:
  ScriptedStream(std::shared_ptr<Seen> seen, std::vector<Step> steps, bool repeat_found)
      : seen_(std::move(seen)), steps_(std::move(steps)), repeat_found_(repeat_found) {}
  MdnsReceived recv_until(Clock::time_point deadline) override {
    {
      std::lock_guard lock(seen_->mu);
      // Counted before the step is played, so a receive that throws or reports a closed stream
      // counts as well.
      ++seen_->receives;
      seen_->deadlines.push_back(deadline);
    }
    if (next_ < steps_.size()) {
      // The index moves on before the step takes effect, so a step is played once even if it
      // throws. It is changed outside the lock, which requires receives to come one after another.
      const Step& s = steps_[next_++];
      if (std::holds_alternative<Throw>(s)) throw std::runtime_error("boom");
      if (std::holds_alternative<StreamClosed>(s)) return StreamClosed{};
      return std::get<MdnsEvent>(s);
    }
    // This branch does not look at the deadline and never reports it as passed. The caller has to
    // compare the clock itself, or the loop would go on without end. The short sleep keeps it from
    // spinning: a 200 ms window sees about 40 receives at most.
    if (repeat_found_) {
      std::this_thread::sleep_for(5ms);
      return MdnsEvent(ServiceFound{kGatewayServiceType, "x"});
    }
    // Answers without waiting, so a test may ask for a 10-second window and still finish at once.
    return DeadlinePassed{};
  }

 private:
  std::shared_ptr<Seen> seen_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool repeat_found_;
};

class ScriptedBrowser : public MdnsBrowser {
 public:
  ScriptedBrowser(std::shared_ptr<Seen> seen, std::shared_ptr<MdnsEventStream> stream, std::optional<std::string> fail)
      : seen_(std::move(seen)), stream_(std::move(stream)), fail_(std::move(fail)) {}
  std::expected<std::shared_ptr<MdnsEventStream>, std::string> browse(std::string_view type) override {
    std::lock_guard lock(seen_->mu);
    seen_->browsed.emplace_back(type);
    // Taken before browse() returns, so a deadline computed afterwards cannot be earlier than this
    // time plus the window. It is set for a refused browse too.
    seen_->browse_returned = Clock::now();
    if (fail_) return std::unexpected(*fail_);
    return stream_;
  }
  // Only counts. Tests expect exactly one call once a browser exists, whether the browse worked or
  // not.
  void shutdown() override {
    std::lock_guard lock(seen_->mu);
    ++seen_->shutdowns;
  }

 private:
  std::shared_ptr<Seen> seen_;
  std::shared_ptr<MdnsEventStream> stream_;
  std::optional<std::string> fail_;
};

struct Script {
  std::optional<std::string> start_error;
  std::optional<std::string> browse_error;
  std::vector<Step> steps;
  bool repeat_found = false;
};

class ScriptedFacility : public MdnsFacility {
 public:
  explicit ScriptedFacility(Script script) : script_(std::move(script)) {}
  std::expected<std::unique_ptr<MdnsBrowser>, std::string> start() override {
    // Fails before any browser is made, so there is nothing to shut down and the expected count is
    // 0.
    if (script_.start_error) return std::unexpected(*script_.start_error);
    auto stream = std::make_shared<ScriptedStream>(seen, script_.steps, script_.repeat_found);
    return std::make_unique<ScriptedBrowser>(seen, std::move(stream), script_.browse_error);
  }
  // Shared ownership keeps the record alive after discovery has dropped the browser and the
  // stream.
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();

 private:
  Script script_;
};

vel::Result<std::vector<GatewayCandidate>> discover(MdnsFacility& facility, std::optional<std::uint32_t> timeout_ms) {
  // Carries the result out of the coroutine. Dereferencing it below relies on run_coro returning
  // only after the coroutine has finished.
  std::optional<vel::Result<std::vector<GatewayCandidate>>> out;
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    auto r = co_await discover_lan_gateways(facility, timeout_ms);
    out.emplace(std::move(r));
  });
  return std::move(*out);
}

ResolvedService rec(std::string instance, std::string address, std::uint16_t port = 18789) {
  ResolvedService r;
  // Must end in the same suffix as in removed(): records are matched by full name, so a difference
  // would make every removal miss its record.
  r.full_name = instance + "._openclaw-gw._tcp.local.";
  r.host_name = "host.local.";
  r.addresses = {boost::asio::ip::make_address(address)};
  r.port = port;
  return r;
}
Step resolved(ResolvedService r) { return MdnsEvent(ServiceResolved{std::move(r)}); }
Step removed(std::string instance) {
  return MdnsEvent(ServiceRemoved{kGatewayServiceType, instance + "._openclaw-gw._tcp.local."});
}

// Sorted so that tests do not depend on the order of the result. The name is joined to the URL to
// tell apart two services at the same address.
std::vector<std::string> urls_of(const std::vector<GatewayCandidate>& found) {
  std::vector<std::string> urls;
  for (const auto& c : found) urls.push_back(c.display_name + " " + c.url);
  std::sort(urls.begin(), urls.end());
  return urls;
}

TEST(DiscoveryWindow, ClampedTo200Through10000WithDefault3000) {
  // An absent value and 0 differ: absent gives the 3000 ms default, while 0 is raised to 200 ms.
  // At the other end 60000 is cut to 10000.
  const std::vector<std::pair<std::optional<std::uint32_t>, std::chrono::milliseconds>> cases = {
      {std::nullopt, 3000ms}, {0, 200ms}, {150, 200ms}, {200, 200ms}, {9999, 9999ms},
      {10000, 10000ms}, {60000, 10000ms}, {UINT32_MAX, 10000ms},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in ? std::to_string(*in) : "absent");
    EXPECT_EQ(discovery_window(in), want);
  }
}

TEST(DiscoverLanGateways, KeepsTheLatestRecordPerFullName) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"resolved twice: the later record", {resolved(rec("A", "10.0.0.1")), resolved(rec("A", "10.0.0.2", 1))},
       {"A ws://10.0.0.2:1"}},
      {"resolved then removed: none", {resolved(rec("A", "10.0.0.1")), removed("A")}, {}},
      {"removed then resolved again", {resolved(rec("A", "10.0.0.1")), removed("A"), resolved(rec("A", "10.0.0.3"))},
       {"A ws://10.0.0.3:18789"}},
      {"removal of an unknown name changes nothing", {resolved(rec("A", "10.0.0.1")), removed("B")},
       {"A ws://10.0.0.1:18789"}},
      {"same host and port under two names: two entries",
       {resolved(rec("A", "10.0.0.1")), resolved(rec("B", "10.0.0.1"))},
       {"A ws://10.0.0.1:18789", "B ws://10.0.0.1:18789"}},
      {"started, found and stopped are ignored",
       {MdnsEvent(SearchStarted{kGatewayServiceType}), MdnsEvent(ServiceFound{kGatewayServiceType, "A"}),
        resolved(rec("A", "10.0.0.1")), MdnsEvent(SearchStopped{kGatewayServiceType})},
       {"A ws://10.0.0.1:18789"}},
      {"nothing found: empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFacility facility(Script{.steps = c.steps});
    auto found = discover(facility, 10000);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(urls_of(*found), c.want);
    EXPECT_EQ(facility.seen->shutdowns, 1);
  }
}

TEST(DiscoverLanGateways, ClosedStreamStopsTheBrowseEarly) {
  // B comes after the close, so a loop that went on receiving would both list B and count more
  // than two receives.
  ScriptedFacility facility(Script{.steps = {resolved(rec("A", "10.0.0.1")), StreamClosed{}, resolved(rec("B", "10.0.0.2"))}});
  const auto started = Clock::now();
  auto found = discover(facility, 10000);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(urls_of(*found), std::vector<std::string>{"A ws://10.0.0.1:18789"});
  EXPECT_EQ(facility.seen->receives, 2);  // nothing asked after the end
  EXPECT_EQ(facility.seen->shutdowns, 1);
  EXPECT_LT(Clock::now() - started, 9s);  // did not sit out the 10-second window
}

TEST(DiscoverLanGateways, BrowsesTheGatewayTypeUntilTheDeadlineTakenAfterTheBrowse) {
  // The stream keeps delivering events that change nothing: only the deadline ends the loop.
  ScriptedFacility facility(Script{.repeat_found = true});
  auto found = discover(facility, 150);  // held up to 200 ms
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_TRUE(found->empty());
  Seen& seen = *facility.seen;
  EXPECT_EQ(seen.browsed, std::vector<std::string>{"_openclaw-gw._tcp.local."});
  ASSERT_FALSE(seen.deadlines.empty());
  for (const auto& d : seen.deadlines) EXPECT_EQ(d, seen.deadlines.front());  // taken once
  // The lower bound shows that the window starts after the browse and that 150 was raised to 200.
  // The 5 seconds of slack above it are for a slow machine.
  EXPECT_GE(seen.deadlines.front(), seen.browse_returned + 200ms);
  EXPECT_LE(seen.deadlines.front(), seen.browse_returned + 200ms + 5s);
  // Discovery must not return early, even though no event it got could change the result.
  EXPECT_GE(Clock::now(), seen.deadlines.front());
  EXPECT_EQ(seen.shutdowns, 1);
}

TEST(DiscoverLanGateways, FacilityFailuresBecomeInternalErrors) {
  struct Case {
    const char* name;
    Script script;
    std::string want;
    int shutdowns;
  };
  // In the last row A is already resolved when the wait throws. The outcome is still an error, not
  // a partial list.
  const std::vector<Case> cases = {
      {"browser cannot start", Script{.start_error = "Daemon not running"}, "internal error: mdns daemon: Daemon not running", 0},
      {"browse refused", Script{.browse_error = "Bad state"}, "internal error: mdns browse: Bad state", 1},
      {"wait task fails", Script{.steps = {resolved(rec("A", "10.0.0.1")), Throw{}}}, "internal error: mdns recv join: task panicked: boom", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFacility facility(c.script);
    // The default window is never waited out, as each row fails before its script runs dry.
    auto found = discover(facility, std::nullopt);
    ASSERT_FALSE(found.has_value());
    EXPECT_TRUE(found.error().is<vel::CoreError::Internal>());
    EXPECT_EQ(found.error().display(), c.want);
    EXPECT_EQ(facility.seen->shutdowns, c.shutdowns);
  }
}

}  // namespace
