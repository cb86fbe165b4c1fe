/*
 * Finds out how far a WSL setup is from a running gateway, by issuing `wsl` calls through a runner
 * passed in by the caller. The checks go from the outside in (WSL itself, a distro, that distro
 * running, openclaw in it, its service) and the first one that does not hold decides the state, so
 * each later check may rely on the earlier ones. The autofix variant tries one start command and
 * then detects again. The helpers above decode the output, which may be UTF-16 or UTF-8.
 */
#include "vel/gateway/cli/wsl.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vel/client/log.hpp"
#include "vel/client/text.hpp"

namespace vel::gateway {
namespace {

using Kind = WslState::Kind;

auto wsl_log() { return log::get("vel_core::install::wsl"); }

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::not_applicable: return "not_applicable";
    case Kind::not_installed: return "not_installed";
    case Kind::installed_no_distro: return "installed_no_distro";
    case Kind::distro_not_running: return "distro_not_running";
    case Kind::openclaw_not_installed: return "openclaw_not_installed";
    case Kind::gateway_not_running: return "gateway_not_running";
    case Kind::all_ready: return "all_ready";
    case Kind::detection_failed: return "detection_failed";
  }
  return "detection_failed";
}

std::string utf16le_to_utf8(std::string_view bytes) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::string out;
  const std::size_t units = bytes.size() / 2;  // an odd last byte is dropped
  const auto unit = [&](std::size_t i) {
    // Low byte first: the bytes 41 00 give 0x0041. The casts to unsigned char keep a byte above
    // 0x7F from being sign-extended into the other half.
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    // The bound on i + 1 must be tested before the next unit is read. A high surrogate at the very
    // end therefore falls to the next branch and becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra ++i then skips the low half.
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// The listing of one of the three list calls, as names; none when `wsl` could not be started.
std::optional<std::vector<std::string>> listed(const WslRunner& run, std::vector<std::string> args) {
  auto out = run(WslCall{.args = std::move(args), .utf8 = true, .time_limit = std::nullopt});
  if (!out) return std::nullopt;
  return parse_wsl_distros(decode_wsl_output(out->out));
}

// A status text says what it is when a "Default Distribution:" line names one (only the first
// such line counts), or when it mentions the default version.
bool status_recognised(const std::string& status) {
  const std::string lower = ascii_lower(status);
  std::size_t start = 0;
  while (start <= lower.size()) {
    // For the last line find gives npos, which min turns into the text size; start then becomes
    // size + 1 and ends the loop.
    const std::size_t end = std::min(lower.find('\n', start), lower.size());
    const std::string_view line = std::string_view(lower).substr(start, end - start);
    if (line.starts_with("default distribution:")) {
      if (!trim(line.substr(line.find(':') + 1)).empty()) return true;
      break;
    }
    start = end + 1;
  }
  return lower.find("default version") != std::string::npos;
}

WslState failed(std::string error) { return WslState{.kind = Kind::detection_failed, .error = std::move(error)}; }

std::string in_distro_text(const WslRun& out) { return std::string(trim(utf8_lossy(out->out))); }

}  // namespace

// Members besides `kind` are written only for the kinds that fill them, so a reader must look at
// `kind` first.
nlohmann::ordered_json to_json(const WslState& state) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = kind_name(state.kind);
  switch (state.kind) {
    case Kind::distro_not_running:
    case Kind::openclaw_not_installed: out["distro"] = state.distro; break;
    case Kind::gateway_not_running:
      out["distro"] = state.distro;
      out["openclaw_path"] = state.openclaw_path;
      break;
    case Kind::all_ready:
      out["distro"] = state.distro;
      out["url"] = state.url;
      break;
    case Kind::detection_failed: out["error"] = state.error; break;
    default: break;
  }
  return out;
}

std::string decode_wsl_output(std::string_view bytes) {
  // A leading FF FE marks little-endian UTF-16. Without it the bytes are read as UTF-8, the form
  // WSL_UTF8 asks `wsl` for.
  if (bytes.starts_with("\xFF\xFE")) return utf16le_to_utf8(bytes.substr(2));
  return utf8_lossy(strip_utf8_bom(bytes));
}

std::vector<std::string> parse_wsl_distros(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = trim(text.substr(start, end - start));
    while (line.ends_with('*')) line.remove_suffix(1);
    // Trimmed again because removing the star can leave a blank: `Ubuntu *` becomes `Ubuntu ` and
    // then `Ubuntu`. Lines that are empty or mention the Windows Subsystem are headings, not
    // names.
    line = trim(line);
    if (!line.empty() && ascii_lower(line).find("windows subsystem") == std::string::npos) names.emplace_back(line);
    start = end + 1;
  }
  return names;
}

WslRun run_wsl_program(const WslCall& call) {
  platform::ProgramCall program{.argv = {"wsl"}};
  program.argv.insert(program.argv.end(), call.args.begin(), call.args.end());
  if (call.utf8) program.env.emplace_back("WSL_UTF8", "1");
  program.time_limit = call.time_limit.value_or(kWslListingLimit);
  program.leave_running = true;
  return platform::run_program(program);
}

WslState detect_wsl_state(const WslRunner& run) {
  auto status_run = run(WslCall{.args = {"--status"}, .utf8 = true, .time_limit = std::nullopt});
  if (!status_run) return failed("spawn `wsl --status`: " + status_run.error().text);
  const std::string status = decode_wsl_output(status_run->out) + "\n" + decode_wsl_output(status_run->err);
  const std::string lower = ascii_lower(status);
  // Tested before status_recognised, so that a text saying WSL is missing is not reported as an
  // unrecognized status. The exit status is not consulted here.
  if (lower.find("is not installed") != std::string::npos || lower.find("is not enabled") != std::string::npos)
    return WslState{.kind = Kind::not_installed};
  if (!status_recognised(status)) return failed("unrecognized `wsl --status` output: " + status);

  auto names_run = run(WslCall{.args = {"--list", "--quiet"}, .utf8 = true, .time_limit = std::nullopt});
  if (!names_run) return failed("spawn `wsl --list`: " + names_run.error().text);
  const std::vector<std::string> names = parse_wsl_distros(decode_wsl_output(names_run->out));
  if (names.empty()) return WslState{.kind = Kind::installed_no_distro};

  std::string distro = names.front();
  // A lambda called at once, so that return leaves both loops. The order of kPreferredWslDistros
  // outranks the order of the listing, and without a match the first listed name stays. The name
  // is kept as listed, since it is passed to `wsl -d` later.
  [&] {
    for (std::string_view preferred : kPreferredWslDistros) {
      for (const std::string& name : names) {
        if (same_ignoring_ascii_case(name, preferred)) {
          distro = name;
          return;
        }
      }
    }
  }();

  // If this listing cannot be started it counts as empty, and the distro is then reported as not
  // running.
  const auto running = listed(run, {"--list", "--running", "--quiet"}).value_or(std::vector<std::string>());
  if (std::none_of(running.begin(), running.end(), [&](const std::string& r) { return same_ignoring_ascii_case(r, distro); }))
    return WslState{.kind = Kind::distro_not_running, .distro = distro};

  // The login shell (`-l`) reads the user's profile, so an openclaw found only through a PATH set
  // there is seen too.
  auto which = run(WslCall{.args = {"-d", distro, "-e", "bash", "-lc", "command -v openclaw"}});
  if (!which) return failed(fmt::format("spawn `wsl -d {} -e command -v openclaw`: {}", distro, which.error().text));
  const std::string path = in_distro_text(which);
  if (which->status != 0 || path.empty()) return WslState{.kind = Kind::openclaw_not_installed, .distro = distro};

  auto active = run(WslCall{.args = {"-d", distro, "-e", "bash", "-lc", "systemctl --user is-active openclawd 2>/dev/null"}});
  // The whole text is compared, because a search for "active" would also match "inactive". A call
  // that could not be started ends as gateway_not_running, not as detection_failed.
  if (active && in_distro_text(active) == "active")
    return WslState{.kind = Kind::all_ready, .distro = distro, .url = std::string(kWslGatewayUrl)};
  return WslState{.kind = Kind::gateway_not_running, .distro = distro, .openclaw_path = path};
}

// Tries at most one fix per call. If the fix cannot be started or exits non-zero, the first state
// is returned; otherwise the state is detected afresh. A distro started here whose service is down
// thus comes back as gateway_not_running, and a further call is needed to start the service.
WslState autofix_wsl_state(const WslRunner& run, const WslFixLimits& limits) {
  WslState first = detect_wsl_state(run);
  WslCall fix;
  if (first.kind == Kind::distro_not_running) {
    wsl_log()->info("wsl: distro stopped, auto-starting distro={}", first.distro);
    fix = WslCall{.args = {"-d", first.distro, "-e", "true"}, .time_limit = limits.start_distro};
  } else if (first.kind == Kind::gateway_not_running) {
    wsl_log()->info("wsl: openclawd not active, auto-starting distro={}", first.distro);
    fix = WslCall{.args = {"-d", first.distro, "-e", "bash", "-lc", "systemctl --user start openclawd"},
                  .time_limit = limits.start_service};
  } else {
    return first;
  }
  auto fixed = run(fix);
  if (!fixed || fixed->status != 0) return first;
  return detect_wsl_state(run);
}

WslState wsl_state_on_this_system(bool autofix) {
#ifdef _WIN32
  return autofix ? autofix_wsl_state(run_wsl_program) : detect_wsl_state(run_wsl_program);
#else
  (void)autofix;
  return WslState{.kind = Kind::not_applicable};
#endif
}

}  // namespace vel::gateway
