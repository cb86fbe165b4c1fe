/*
 * Lists and approves a channel's pairing requests by running the openclaw program. Channel,
 * account and code are trimmed and checked before they become arguments. A listing is parsed into
 * a PairingList and goes through one process-wide store of readings, keyed by state folder,
 * channel and account, together with the files to watch and a time until which it may be kept.
 * Approval shares that store and calls forget on it once its run is over, whether or not the run
 * succeeded.
 */
#include "vel/gateway/cli/channel_pairing.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "vel/client/text.hpp"
#include "vel/gateway/cli/cli_answer.hpp"
#include "vel/gateway/cli/cli_readings.hpp"
#include "vel/gateway/cli/openclaw_cli.hpp"
#include "vel/gateway/cli/plugins.hpp"
#include "vel/gateway/config/state_dir.hpp"

namespace vel::gateway {
namespace {

constexpr std::string_view kPairingParsePrefix = "parse pairing list: ";
// The code alphabet: digits 2-9 and A-Z without I and O, nothing that reads like another sign.
constexpr std::string_view kCodeAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

using cli_fields::Read;

bool channel_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

// The first field that does not fit ends the reading with its message. id, code and createdAt must
// be strings; lastSeenAt may be missing or null, but no other type.
Read<PairingRequest> read_request(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(vel::json::invalid_type(v, "a pairing request").message);
  PairingRequest request;
  for (auto [key, field] : {std::pair{"id", &request.id}, std::pair{"code", &request.code},
                            std::pair{"createdAt", &request.created_at}}) {
    auto text = cli_fields::required_text(v, key);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  auto last_seen = cli_fields::optional_text(v, "lastSeenAt");
  if (!last_seen) return std::unexpected(last_seen.error());
  request.last_seen_at = std::move(*last_seen);
  // Null counts as absent. Any other JSON is kept as it came, without a check of its type.
  if (auto meta = v.find("meta"); meta != v.end() && !meta->is_null()) request.meta = *meta;
  return request;
}

// The gateway keeps a pending request for an hour after it was made.
constexpr std::chrono::hours kPendingLifetime{1};

// "2026-12-17T15:32:36.159Z" (seconds' fraction and "Z" optional): the UTC instant, to the
// second; none for another shape.
std::optional<std::chrono::system_clock::time_point> utc_instant(std::string_view text) {
  std::tm tm{};
  int consumed = 0;
  // sscanf needs a closing zero, which a string_view does not promise. The cut bounds the copy,
  // and 64 is well above the 19 characters that are read.
  const std::string copy(text.substr(0, 64));
  // %n is not counted in the result, so a full match gives 6. The 19 is the length of
  // "2026-12-17T15:32:36"; it turns away shorter numbers such as "2026-1-7T5:3:6", which the
  // widths alone would let through.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &consumed) != 6 || consumed != 19)
    return std::nullopt;
  // tm counts years from 1900 and months from 0: 2026-12 becomes 126 and 11. timegm then reads the
  // fields as UTC, where mktime would use the local zone.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  const std::time_t seconds = ::timegm(&tm);
  // -1 is how timegm reports failure. It is also the last second of 1969, which therefore reads as
  // none.
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}

// Made on first use and shared by listing and approval. Both must go through this one object, or
// forget would not reach the kept listings.
CliReadings<PairingList>& pairing_readings() {
  static CliReadings<PairingList> readings;
  return readings;
}

}  // namespace

// Tells how long a listing may be reused: kPairingReadingLimit, shortened to the time left for the
// request that expires first. A request made 50 minutes ago leaves at most 10 minutes; an empty
// list gets the full limit. Ages are measured on the system clock, as createdAt is a calendar
// time, but the answer is on the steady clock, so a later clock change does not move it.
std::chrono::steady_clock::time_point pairing_reading_until(const PairingList& list,
                                                            std::chrono::system_clock::time_point now,
                                                            std::chrono::steady_clock::time_point steady_now) {
  auto left = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kPairingReadingLimit);
  for (const PairingRequest& request : list.requests) {
    const auto made = utc_instant(request.created_at);
    if (!made) return steady_now;  // a time not understood: nothing to keep it by
    const auto until = *made + kPendingLifetime - now;
    // A request older than an hour gives a negative rest. Raised to zero, it makes the result
    // steady_now and not a moment before it.
    left = std::min(left, std::max(std::chrono::duration_cast<std::chrono::steady_clock::duration>(until),
                                   std::chrono::steady_clock::duration::zero()));
  }
  return steady_now + left;
}

nlohmann::ordered_json to_json(const PairingList& list) {
  nlohmann::ordered_json requests = nlohmann::ordered_json::array();
  for (const PairingRequest& r : list.requests) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = r.id;
    out["code"] = r.code;
    out["createdAt"] = r.created_at;
    // Absent values are written as null, so the key is there for each request.
    out["lastSeenAt"] = r.last_seen_at ? nlohmann::ordered_json(*r.last_seen_at) : nlohmann::ordered_json(nullptr);
    out["meta"] = r.meta ? nlohmann::ordered_json(*r.meta) : nlohmann::ordered_json(nullptr);
    requests.push_back(std::move(out));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["channel"] = list.channel;
  out["requests"] = std::move(requests);
  return out;
}

// Accepts 1 to 64 characters, first a-z, then a-z, 0-9, "-" or "_". " telegram " comes back
// trimmed, while "Telegram" is refused, as case is not folded. list_channel_pairing builds a file
// name and a key from the result and the program gets it as an argument, so a wider set of
// characters would affect all three: the first letter rules out a leading dash, the set rules out
// slashes and newlines.
Result<std::string> validate_pairing_channel(std::string_view channel) {
  const std::string_view trimmed = trim(channel);
  // The empty test must come first, since front() on an empty view is undefined.
  bool ok = !trimmed.empty() && trimmed.size() <= 64 && trimmed.front() >= 'a' && trimmed.front() <= 'z';
  for (char c : trimmed) ok = ok && channel_char(c);
  if (!ok) return fail(CoreError::internal(fmt::format("unsupported pairing channel: {}", trimmed)));
  return std::string(trimmed);
}

// A missing or blank account is a success without a value, so callers must tell it from an error.
// Anything else has to pass the channel rules, whose error text it shares.
Result<std::optional<std::string>> optional_pairing_account(std::optional<std::string_view> account) {
  if (!account || trim(*account).empty()) return std::optional<std::string>();
  auto valid = validate_pairing_channel(*account);
  if (!valid) return fail(std::move(valid.error()));
  return std::optional<std::string>(std::move(*valid));
}

Result<std::string> validate_pairing_code(std::string_view code) {
  const std::string_view trimmed = trim(code);
  // Length is 4 to 16 and case counts: "AB23" passes, "ab23" and "AB10" do not, since lower case,
  // 1 and 0 are outside the alphabet.
  bool ok = trimmed.size() >= 4 && trimmed.size() <= 16;
  for (char c : trimmed) ok = ok && kCodeAlphabet.find(c) != std::string_view::npos;
  if (!ok) return fail(CoreError::internal(fmt::format("unsupported pairing code: {}", trimmed)));
  return std::string(trimmed);
}

// A document without "requests" is an empty list, but a null there is refused because it is not an
// array. One bad request refuses the whole listing, with its index in the message, so a caller
// never gets a partial list.
Result<PairingList> parse_pairing_list(std::string_view text) {
  auto doc = json_from_first_brace(text, "openclaw pairing list did not return JSON", kPairingParsePrefix);
  if (!doc) return fail(std::move(doc.error()));
  // Gives wrong fields the same prefix that json_from_first_brace puts before syntax errors.
  const auto refuse = [](std::string why) {
    return fail(CoreError::internal(std::string(kPairingParsePrefix) + why));
  };
  PairingList list;
  auto channel = cli_fields::required_text(*doc, "channel");
  if (!channel) return refuse(channel.error());
  list.channel = std::move(*channel);
  const auto requests = doc->find("requests");
  if (requests == doc->end()) return list;
  if (!requests->is_array())
    return refuse(vel::json::invalid_type(*requests, "a list of pairing requests").message + " in field `requests`");
  for (std::size_t i = 0; i < requests->size(); ++i) {
    auto request = read_request((*requests)[i]);
    if (!request) return refuse(fmt::format("{} at requests[{}]", request.error(), i));
    list.requests.push_back(std::move(*request));
  }
  return list;
}

std::vector<std::string> pairing_list_args(const std::string& channel, const std::optional<std::string>& account) {
  std::vector<std::string> args{"pairing", "list", "--json", channel};
  if (account) args.insert(args.end(), {"--account", *account});
  return args;
}

std::vector<std::string> pairing_approve_args(const std::string& channel, const std::string& code,
                                              const std::optional<std::string>& account) {
  std::vector<std::string> args{"pairing", "approve", channel, code};
  if (account) args.insert(args.end(), {"--account", *account});
  return args;
}

Result<PairingList> pairing_list_answer(const platform::ProgramOutput& run) {
  const CliText text = text_of(run);
  auto list = read_cli_answer(text, parse_pairing_list);
  // The text is read before the exit status is judged: a readable list counts even if the program
  // failed. With status 0 the parse error is returned; otherwise the program's own output is
  // reported in its place.
  if (list || run.status == 0) return list;
  return fail(CoreError::internal(fmt::format("openclaw pairing list failed: {}", trim(text.combined))));
}

boost::asio::awaitable<Result<PairingList>> list_channel_pairing(std::string_view channel,
                                                                 std::optional<std::string_view> account,
                                                                 bool fresh) {
  auto valid_channel = validate_pairing_channel(channel);
  if (!valid_channel) co_return fail(std::move(valid_channel.error()));
  auto valid_account = optional_pairing_account(account);
  if (!valid_account) co_return fail(std::move(valid_account.error()));

  // Without a state folder there is nothing to watch: every listing runs.
  std::vector<std::filesystem::path> watched;
  std::string key;
  if (auto state = openclaw_state_dir()) {
    watched = {*state / "credentials" / (*valid_channel + "-pairing.json"), *state / "openclaw.json"};
    // The checked channel and account cannot hold a newline, so the parts cannot run into each
    // other. No account leaves the last part empty, which a checked account never is.
    key = state->string() + '\n' + *valid_channel + '\n' + valid_account->value_or("");
  }
  // Captures this coroutine's locals by reference. That holds because the read below is awaited
  // before the frame ends.
  auto run = [&]() -> boost::asio::awaitable<Result<PairingList>> {
    auto ran = co_await run_openclaw(pairing_list_args(*valid_channel, *valid_account), kCliStepLimit);
    if (!ran) co_return fail(std::move(ran.error()));
    co_return pairing_list_answer(*ran);
  };
  // Both clocks are read side by side when this is called, so the ages and the resulting deadline
  // refer to the same moment.
  auto until = [](const PairingList& list) {
    return pairing_reading_until(list, std::chrono::system_clock::now(), std::chrono::steady_clock::now());
  };
  co_return co_await pairing_readings().read(std::move(key), std::move(watched), fresh, run, until);
}

boost::asio::awaitable<VoidResult> approve_channel_pairing(std::string_view channel, std::string_view code,
                                                           std::optional<std::string_view> account) {
  // All three inputs are checked before the program is started, so a refused one changes nothing
  // and leaves the kept readings alone.
  auto valid_channel = validate_pairing_channel(channel);
  if (!valid_channel) co_return fail(std::move(valid_channel.error()));
  auto valid_code = validate_pairing_code(code);
  if (!valid_code) co_return fail(std::move(valid_code.error()));
  auto valid_account = optional_pairing_account(account);
  if (!valid_account) co_return fail(std::move(valid_account.error()));
  auto run = co_await run_openclaw_writing_config(pairing_approve_args(*valid_channel, *valid_code, *valid_account));
  pairing_readings().forget();  // whatever it answered, the store may have changed
  if (!run) co_return fail(std::move(run.error()));
  co_return cli_step_answer(*run, "openclaw pairing approve");
}

}  // namespace vel::gateway
