#pragma once

// Pending pairing requests of the local gateway's messaging channels (a sender asking to talk
// to the agents gets a short code), listed and approved through the gateway's command line.
// Not to be confused with pairing this device with a gateway (vel/connection/pairing.hpp).
// Every value is checked and trimmed before it reaches the command line; whether the client's
// gateway is the local one is the caller's check, made first.
//
//   auto pending = co_await list_channel_pairing("telegram", std::nullopt);   // the kept listing, if still good
//   co_await approve_channel_pairing("telegram", "ABCD2345", "work");

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/platform/program_runner.hpp"

namespace vel::gateway {

struct PairingRequest {
  std::string id;
  std::string code;
  std::string created_at;  // the CLI's text, unparsed
  std::optional<std::string> last_seen_at;
  std::optional<nlohmann::json> meta;  // whatever the CLI gave, as it was
  bool operator==(const PairingRequest&) const = default;
};

struct PairingList {
  std::string channel;
  std::vector<PairingRequest> requests;
  bool operator==(const PairingList&) const = default;
};

// {"channel", "requests": [{"id", "code", "createdAt", "lastSeenAt", "meta"}]}, absent values null.
nlohmann::ordered_json to_json(const PairingList& list);

inline constexpr std::string_view kPairingListLocalOnly =
    "channel pairing list is only available for the local managed gateway";
inline constexpr std::string_view kPairingApproveLocalOnly =
    "channel pairing approve is only available for the local managed gateway";

// A channel id, trimmed: 1 to 64 bytes, a lower-case ASCII letter, then lower-case letters,
// digits, "-" and "_". Internal "unsupported pairing channel: <trimmed>".
Result<std::string> validate_pairing_channel(std::string_view channel);
// An account id: none when absent or blank; otherwise checked as a channel id (and refused in
// the same words).
Result<std::optional<std::string>> optional_pairing_account(std::optional<std::string_view> account);
// A code, trimmed: 4 to 16 of the digits 2-9 and the upper-case letters without I and O.
// Internal "unsupported pairing code: <trimmed>".
Result<std::string> validate_pairing_code(std::string_view code);

// The object that starts at the first "{" of `text`: Internal "openclaw pairing list did not
// return JSON" without one, "parse pairing list: <error>" when it is not read.
Result<PairingList> parse_pairing_list(std::string_view text);

// The command lines, of checked values only.
std::vector<std::string> pairing_list_args(const std::string& channel, const std::optional<std::string>& account);
std::vector<std::string> pairing_approve_args(const std::string& channel, const std::string& code,
                                              const std::optional<std::string>& account);

// The answer of `pairing list --json` from its run: the list read from the output (standard
// output first, then both streams), also for an exit code other than 0; otherwise the reading
// error for exit code 0, or "openclaw pairing list failed: <combined output, trimmed>".
Result<PairingList> pairing_list_answer(const platform::ProgramOutput& run);

// When a listing kept for the same channel and account may be served again: the channel's
// pairing store (<state>/credentials/<channel>-pairing.json) and openclaw.json have not changed
// since, it is younger than `kPairingReadingLimit`, and none of its requests has reached the
// hour after which the gateway drops it. `now` is the system clock's.
inline constexpr std::chrono::minutes kPairingReadingLimit{10};
std::chrono::steady_clock::time_point pairing_reading_until(const PairingList& list,
                                                            std::chrono::system_clock::time_point now,
                                                            std::chrono::steady_clock::time_point steady_now);

// Checked in order (channel, then code, then account), then one CLI run. A listing is served
// from the last one while that may be (above), unless `fresh` asks for a run; callers at the
// same time share one run. Approving rewrites the gateway's state and openclaw.json, so it
// holds the config lock, and the next listing runs again.
boost::asio::awaitable<Result<PairingList>> list_channel_pairing(std::string_view channel,
                                                                 std::optional<std::string_view> account,
                                                                 bool fresh = false);
boost::asio::awaitable<VoidResult> approve_channel_pairing(std::string_view channel, std::string_view code,
                                                           std::optional<std::string_view> account);

}  // namespace vel::gateway
