#pragma once

// How far a gateway set up inside the Windows Subsystem for Linux has come: WSL present, a
// distribution installed and running, the `openclaw` CLI in it, its `openclawd` user service
// active. Everything is learnt by running the `wsl` program with fixed arguments; nothing is
// kept between calls. WSL belongs to Windows: on other systems the answer is that it does not
// apply, and the walk below runs only behind a runner that answers for `wsl`.
//
//   WslState now = detect_wsl_state(run_wsl_program);       // blocking: call it on the blocking pool
//   WslState after = autofix_wsl_state(run_wsl_program);    // at most one start attempt

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/gateway/process/local_port.hpp"
#include "vel/platform/program_runner.hpp"

namespace vel::gateway {

struct WslState {
  enum class Kind {
    not_applicable,
    not_installed,
    installed_no_distro,
    distro_not_running,
    openclaw_not_installed,
    gateway_not_running,
    all_ready,
    detection_failed,
  };
  Kind kind = Kind::not_applicable;
  std::string distro;         // distro_not_running, openclaw_not_installed, gateway_not_running, all_ready
  std::string openclaw_path;  // gateway_not_running
  std::string url;            // all_ready
  std::string error;          // detection_failed
  bool operator==(const WslState&) const = default;
};

// {"kind": "<kind>"} followed by the keys its kind carries, in this order: distro,
// openclaw_path / url; error.
nlohmann::ordered_json to_json(const WslState& state);

// The distributions preferred, in this order, when several are installed.
inline constexpr std::array<std::string_view, 5> kPreferredWslDistros = {"Ubuntu", "Ubuntu-24.04", "Ubuntu-22.04",
                                                                         "Ubuntu-20.04", "Debian"};
// The gateway address inside a ready distribution.
inline constexpr std::string_view kWslGatewayUrl = kLocalGatewayUrlByName;

// The program's output as text: UTF-16LE after an FF FE mark (an odd last byte dropped, a lone
// surrogate as U+FFFD); otherwise UTF-8 without a leading EF BB BF, ill-formed bytes as U+FFFD.
std::string decode_wsl_output(std::string_view bytes);

// The distribution names of a listing: one per line, trimmed, trailing "*" removed; blank lines
// and the "Windows Subsystem for Linux ..." heading dropped.
std::vector<std::string> parse_wsl_distros(std::string_view text);

// One call of `wsl`: its arguments, whether it runs with WSL_UTF8=1 (the three listings), and
// a time limit (the two start attempts only).
struct WslCall {
  std::vector<std::string> args;
  bool utf8 = false;
  std::optional<std::chrono::milliseconds> time_limit;
  bool operator==(const WslCall&) const = default;
};
using WslRun = std::expected<platform::ProgramOutput, platform::RunFailure>;
using WslRunner = std::function<WslRun(const WslCall&)>;

// How long the real runner waits for a call that sets no limit of its own (the listings).
inline constexpr std::chrono::milliseconds kWslListingLimit{30'000};

// The real runner: `wsl` found on PATH, each argument separate, both streams collected. At its
// time limit (kWslListingLimit when the call has none) a call returns and the program is left
// to go on (collected in the background).
WslRun run_wsl_program(const WslCall& call);

// The fixed walk; the first step that decides ends it. Blocking.
WslState detect_wsl_state(const WslRunner& run);

struct WslFixLimits {
  std::chrono::milliseconds start_distro{15'000};
  std::chrono::milliseconds start_service{10'000};
};

// Detects; for a stopped distribution or an inactive service tries once to start it, and when
// that ends within its limit with exit code 0 detects again. A failed attempt answers the first
// state unchanged; any other state is answered as detected, with nothing run. Blocking.
WslState autofix_wsl_state(const WslRunner& run, const WslFixLimits& limits = {});

// What the two commands answer on this system: the walk above on Windows; here, where there is
// no WSL, not_applicable.
WslState wsl_state_on_this_system(bool autofix);

}  // namespace vel::gateway
