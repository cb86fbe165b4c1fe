/*
 * Turns one resolved service record into a gateway candidate: a WebSocket URL, a label, a loopback
 * or LAN kind and an optional fingerprint hint. candidate_from_record takes the host from the
 * record's addresses and reads its settings from the TXT entries through txt_value. The finished
 * candidate can be written as ordered JSON, which is also its stream form.
 */
#include "vel/discovery/candidate.hpp"

#include <fmt/format.h>

#include "vel/client/text.hpp"

namespace vel::discovery {
namespace {

// An IPv4 address wins wherever it stands in the list. An IPv6 one needs brackets, or its colons
// would run into the port's. The host name serves only when there is no address, without its
// closing dots: "box.local." gives "box.local".
std::string host_of(const ResolvedService& record) {
  for (const auto& a : record.addresses)
    if (a.is_v4()) return a.to_v4().to_string();
  if (!record.addresses.empty()) {
    // Only IPv6 is left. The zone (scope id) of a link-local address is not part of a URL.
    const boost::asio::ip::address_v6 bare(record.addresses.front().to_v6().to_bytes());
    return "[" + bare.to_string() + "]";
  }
  std::string_view name = record.host_name;
  while (name.ends_with('.')) name.remove_suffix(1);
  return std::string(name);
}

// A missing entry counts as no TLS: "TRUE" leads to wss, "on" or nothing to ws.
bool is_tls_flag(const std::optional<std::string>& value) {
  if (!value) return false;
  const std::string v = ascii_lower(*value);
  return v == "1" || v == "true" || v == "yes";
}

}  // namespace

const char* to_string(CandidateKind kind) {
  switch (kind) {
    case CandidateKind::loopback: return "loopback";
    case CandidateKind::lan: return "lan";
    case CandidateKind::manual: return "manual";
  }
  return "lan";
}

nlohmann::ordered_json GatewayCandidate::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["display_name"] = display_name;
  j["url"] = url;
  j["kind"] = to_string(kind);
  j["tls_fingerprint_hint"] = tls_fingerprint_hint ? nlohmann::ordered_json(*tls_fingerprint_hint) : nullptr;
  return j;
}

std::ostream& operator<<(std::ostream& os, const GatewayCandidate& c) { return os << c.to_json().dump(); }

// Keys match without regard to ASCII case and the first match decides: if it has no value the
// answer is none, even if a later duplicate has one.
std::optional<std::string> txt_value(const std::vector<TxtProperty>& txt, std::string_view key) {
  const std::string wanted = ascii_lower(key);
  for (const auto& p : txt) {
    if (ascii_lower(p.key) != wanted) continue;
    if (!p.value) return std::nullopt;
    return utf8_lossy(*p.value);
  }
  return std::nullopt;
}

GatewayCandidate candidate_from_record(const ResolvedService& record) {
  GatewayCandidate c;
  const std::string host = host_of(record);
  const char* scheme = is_tls_flag(txt_value(record.txt, "gatewayTls")) ? "wss" : "ws";
  c.url = fmt::format("{}://{}:{}", scheme, host, record.port);

  if (auto shown = txt_value(record.txt, "displayName")) {
    c.display_name = std::move(*shown);
  } else if (auto name = txt_value(record.txt, "name")) {
    c.display_name = std::move(*name);
  } else {
    // The first label of the service name is the last resort. Without a dot, find gives npos and
    // substr keeps the whole name.
    c.display_name = record.full_name.substr(0, record.full_name.find('.'));
  }

  // The host is compared in the form host_of gives it, hence the brackets around ::1. "localhost"
  // can only match when the record had no address.
  c.kind = (host == "127.0.0.1" || host == "[::1]" || host == "localhost") ? CandidateKind::loopback
                                                                           : CandidateKind::lan;
  c.tls_fingerprint_hint = txt_value(record.txt, "gatewayTlsSha256");
  return c;
}

}  // namespace vel::discovery
