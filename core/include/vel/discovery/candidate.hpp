#pragma once

// What a LAN browse turns into: a resolved DNS-SD service record, and the gateway candidate the
// page shows for it.
//
//   ResolvedService r{.full_name = "Lab._openclaw-gw._tcp.local.", .host_name = "lab.local.",
//                     .addresses = {make_address("10.0.0.5")}, .port = 18789,
//                     .txt = {{"gatewayTls", "1"}}};
//   candidate_from_record(r).url == "wss://10.0.0.5:18789"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <nlohmann/json.hpp>

namespace vel::discovery {

// One TXT property: its key and a value of bytes that may be absent ("key" without "=").
struct TxtProperty {
  std::string key;
  std::optional<std::string> value;
  bool operator==(const TxtProperty&) const = default;
};

// A resolved service as the mDNS facility delivers it.
struct ResolvedService {
  std::string full_name;   // instance name, then service type and domain
  std::string host_name;   // ends in a dot
  std::vector<boost::asio::ip::address> addresses;  // a set: no address twice
  std::uint16_t port = 0;
  std::vector<TxtProperty> txt;  // in the order the service announced them
  bool operator==(const ResolvedService&) const = default;
};

enum class CandidateKind { loopback, lan, manual };

// "loopback", "lan" or "manual".
const char* to_string(CandidateKind kind);

struct GatewayCandidate {
  std::string display_name;
  std::string url;  // "ws" or "wss", "://", host, ":", port
  CandidateKind kind = CandidateKind::lan;
  std::optional<std::string> tls_fingerprint_hint;  // as announced, unchecked

  bool operator==(const GatewayCandidate&) const = default;
  // {display_name, url, kind, tls_fingerprint_hint}, the hint null when absent.
  nlohmann::ordered_json to_json() const;
};

std::ostream& operator<<(std::ostream& os, const GatewayCandidate& c);

// The value of TXT key `key`: keys compared ignoring case, the first match counts, its bytes
// decoded as UTF-8 with invalid bytes replaced by U+FFFD. None when no key matches or the
// matching key has no value.
std::optional<std::string> txt_value(const std::vector<TxtProperty>& txt, std::string_view key);

// The candidate for a record. Never fails: odd TXT values fall back to the defaults.
GatewayCandidate candidate_from_record(const ResolvedService& record);

}  // namespace vel::discovery
