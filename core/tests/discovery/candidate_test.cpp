// A resolved record turned into the candidate the page shows.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vel/discovery/candidate.hpp"

namespace {

using vel::discovery::CandidateKind;
using vel::discovery::GatewayCandidate;
using vel::discovery::ResolvedService;
using vel::discovery::TxtProperty;
using boost::asio::ip::make_address;

// Checks how a resolved mDNS record becomes a gateway candidate, and how a candidate is written as
// JSON. Small builders make the input record and the expected candidate, and one loop runs the
// conversion on each row and compares whole candidates. A wrong URL, name, kind or hint therefore
// fails the row, even where the row is named after something else. The JSON test skips the
// conversion and builds its candidates directly, so it also covers the manual kind, which no table
// row expects.
TxtProperty txt(std::string key, std::string value) { return {std::move(key), std::move(value)}; }
// A key with no value at all, which is not the same as txt(key, ""). An empty displayName is kept
// as the shown name, while a valueless one falls through to name.
TxtProperty bare(std::string key) { return {std::move(key), std::nullopt}; }

// The defaults let a row state only what it is about: the default full name yields "Lab GW" and
// the port is fixed. Changing either breaks nearly every expected value in the table.
ResolvedService record(std::vector<std::string> addresses, std::vector<TxtProperty> props = {},
                       std::string host = "gw-host.local.", std::string full_name = "Lab GW._openclaw-gw._tcp.local.") {
  ResolvedService r;
  r.full_name = std::move(full_name);
  r.host_name = std::move(host);
  // The order given is kept, which the "ipv4 wins over an earlier ipv6" row relies on.
  // make_address throws on text it cannot parse, so a mistyped row ends the test instead of
  // passing an empty address on.
  for (const auto& a : addresses) r.addresses.push_back(make_address(a));
  r.port = 18789;
  r.txt = std::move(props);
  return r;
}

struct Case {
  const char* name;
  ResolvedService in;
  GatewayCandidate want;
};

// The hint is absent unless given, so every row without a fingerprint also checks that none is
// made up.
GatewayCandidate lan(std::string shown, std::string url, std::optional<std::string> hint = std::nullopt) {
  return {std::move(shown), std::move(url), CandidateKind::lan, std::move(hint)};
}
GatewayCandidate loopback(std::string shown, std::string url) {
  return {std::move(shown), std::move(url), CandidateKind::loopback, std::nullopt};
}

TEST(CandidateFromRecord, Table) {
  // Two rows traced: with gatewaytls=0 followed by gatewayTls=1, keys match in any case and the
  // first one decides, so the URL starts with ws. In "Lab\xff" the byte FF cannot occur in UTF-8
  // and becomes EF BF BD, the encoding of U+FFFD.
  const std::vector<Case> cases = {
      // Host: the first IPv4, else the first address bracketed without its zone, else the name.
      {"ipv4 wins over an earlier ipv6", record({"fe80::1", "192.168.1.20"}), lan("Lab GW", "ws://192.168.1.20:18789")},
      {"ipv4 and link-local ipv6", record({"192.168.1.20", "fe80::1"}), lan("Lab GW", "ws://192.168.1.20:18789")},
      {"ipv6 only", record({"fd00::5"}), lan("Lab GW", "ws://[fd00::5]:18789")},
      {"ipv6 zone dropped", record({"fe80::1%1"}), lan("Lab GW", "ws://[fe80::1]:18789")},
      {"no address: host name without trailing dots", record({}, {}, "gw-host.local.."),
       lan("Lab GW", "ws://gw-host.local:18789")},
      // Scheme from gatewayTls.
      {"tls TRUE", record({"10.0.0.5"}, {txt("gatewayTls", "TRUE")}), lan("Lab GW", "wss://10.0.0.5:18789")},
      {"tls Yes", record({"10.0.0.5"}, {txt("gatewayTls", "Yes")}), lan("Lab GW", "wss://10.0.0.5:18789")},
      {"tls 1, key in other case", record({"10.0.0.5"}, {txt("GATEWAYTLS", "1")}), lan("Lab GW", "wss://10.0.0.5:18789")},
      {"tls 0", record({"10.0.0.5"}, {txt("gatewayTls", "0")}), lan("Lab GW", "ws://10.0.0.5:18789")},
      {"tls on", record({"10.0.0.5"}, {txt("gatewayTls", "on")}), lan("Lab GW", "ws://10.0.0.5:18789")},
      {"tls with spaces", record({"10.0.0.5"}, {txt("gatewayTls", " 1")}), lan("Lab GW", "ws://10.0.0.5:18789")},
      {"tls key without value", record({"10.0.0.5"}, {bare("gatewayTls")}), lan("Lab GW", "ws://10.0.0.5:18789")},
      {"first tls key counts", record({"10.0.0.5"}, {txt("gatewaytls", "0"), txt("gatewayTls", "1")}),
       lan("Lab GW", "ws://10.0.0.5:18789")},
      {"valueless first tls key hides a later one", record({"10.0.0.5"}, {bare("gatewayTls"), txt("gatewayTls", "1")}),
       lan("Lab GW", "ws://10.0.0.5:18789")},
      // Display name: displayName, then name, then the instance part of the full name.
      {"DISPLAYNAME", record({"10.0.0.5"}, {txt("DISPLAYNAME", "Lab")}), lan("Lab", "ws://10.0.0.5:18789")},
      {"name when no displayName", record({"10.0.0.5"}, {txt("name", "Office")}), lan("Office", "ws://10.0.0.5:18789")},
      {"displayName over name", record({"10.0.0.5"}, {txt("name", "Office"), txt("displayName", "Lab")}),
       lan("Lab", "ws://10.0.0.5:18789")},
      {"valueless displayName falls back to name", record({"10.0.0.5"}, {bare("displayName"), txt("name", "Office")}),
       lan("Office", "ws://10.0.0.5:18789")},
      {"empty displayName kept", record({"10.0.0.5"}, {txt("displayName", ""), txt("name", "Office")}),
       lan("", "ws://10.0.0.5:18789")},
      {"instance name up to the first dot", record({"10.0.0.5"}, {}, "h.local.", "My.GW._openclaw-gw._tcp.local."),
       lan("My", "ws://10.0.0.5:18789")},
      {"invalid UTF-8 replaced", record({"10.0.0.5"}, {txt("displayName", "Lab\xff")}),
       lan("Lab\xEF\xBF\xBD", "ws://10.0.0.5:18789")},
      // Fingerprint hint, unchecked.
      {"hint as announced", record({"10.0.0.5"}, {txt("gatewaytlssha256", "not a hash")}),
       lan("Lab GW", "ws://10.0.0.5:18789", "not a hash")},
      {"valueless hint absent", record({"10.0.0.5"}, {bare("gatewayTlsSha256")}), lan("Lab GW", "ws://10.0.0.5:18789")},
      // Kind: loopback only for these three hosts.
      {"127.0.0.1", record({"127.0.0.1"}), loopback("Lab GW", "ws://127.0.0.1:18789")},
      {"::1", record({"::1"}), loopback("Lab GW", "ws://[::1]:18789")},
      {"localhost name", record({}, {}, "localhost."), loopback("Lab GW", "ws://localhost:18789")},
      {"127.0.0.2 is lan", record({"127.0.0.2"}), lan("Lab GW", "ws://127.0.0.2:18789")},
  };
  for (const Case& c : cases) {
    // Puts the row's name into a failure message. EXPECT_EQ does not stop the loop, so one run
    // reports every failing row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vel::discovery::candidate_from_record(c.in), c.want);
  }
}

TEST(GatewayCandidate, JsonKeysInOrderWithNullHint) {
  // Compares the dumped text, not a parsed document, because key order and an explicit null would
  // be harder to see after parsing.
  EXPECT_EQ(lan("Lab", "ws://10.0.0.5:18789").to_json().dump(),
            R"({"display_name":"Lab","url":"ws://10.0.0.5:18789","kind":"lan","tls_fingerprint_hint":null})");
  EXPECT_EQ(loopback("L", "wss://127.0.0.1:1").to_json().dump(),
            R"({"display_name":"L","url":"wss://127.0.0.1:1","kind":"loopback","tls_fingerprint_hint":null})");
  // Built without the helpers, since they set only the lan and loopback kinds.
  const GatewayCandidate manual{"M", "ws://h:1", CandidateKind::manual, "ab:cd"};
  EXPECT_EQ(manual.to_json().dump(),
            R"({"display_name":"M","url":"ws://h:1","kind":"manual","tls_fingerprint_hint":"ab:cd"})");
}

}  // namespace
