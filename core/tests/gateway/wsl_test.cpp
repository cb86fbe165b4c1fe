// WSL readiness: the output decoders and listing reader over byte fixtures, the walk and the
// one start attempt against a scripted `wsl` keyed by its arguments, and the real runner on a
// stand-in `wsl` program (there is no WSL here).
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vel/gateway/cli/wsl.hpp"
#include "vel/testing/support.hpp"

namespace vel::gateway {
namespace {

using namespace std::chrono_literals;
using platform::ProgramOutput;
using platform::RunFailure;
using Kind = WslState::Kind;

// UTF-16LE bytes of an ASCII text, with the FF FE mark unless told otherwise.
std::string utf16(std::string_view ascii, bool mark = true) {
  // Each character becomes its own byte and a zero byte, so "ab" gives FF FE 61 00 62 00. This
  // holds for ASCII alone, where the high byte of a UTF-16 unit is zero.
  std::string out = mark ? "\xFF\xFE" : "";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// The first bytes decide the decoding: FF FE selects UTF-16LE, anything else is read as UTF-8
// after an EF BB BF mark is dropped. Malformed input never fails; it turns into U+FFFD or, for
// half a UTF-16 unit at the end, is dropped.
TEST(WslOutput, DecodesUtf16WithItsMarkAndUtf8Otherwise) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;
  };
  // Byte strings with NULs are given with their length, since a plain literal would end at the
  // first NUL. In the surrogate rows 3D D8 is the unit D83D: followed by DE00 it makes U+1F600,
  // four UTF-8 bytes, while followed by 0041 it becomes one U+FFFD and the "A" is still read.
  // Literals are split before "A" and "b" because a hex escape would swallow those letters as
  // further digits.
  const std::vector<Case> cases = {
      {"UTF-16LE with mark", utf16("Ubuntu\r\nDebian\r\n"), "Ubuntu\r\nDebian\r\n"},
      {"odd last byte dropped", utf16("ab") + "x", "ab"},
      {"surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
      {"lone surrogate", std::string("\xFF\xFE\x3D\xD8\x41\x00", 6), "\xEF\xBF\xBD" "A"},
      {"non-ASCII unit", std::string("\xFF\xFE\x2D\x4E", 4), "\xE4\xB8\xAD"},
      {"UTF-8 mark dropped", "\xEF\xBB\xBFUbuntu\n", "Ubuntu\n"},
      {"ill-formed UTF-8", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      // Without the mark UTF-16 is read as UTF-8: the NUL bytes stay.
      {"UTF-16 without mark", utf16("Ub", false), std::string("U\0b\0", 4)},
      {"one byte", "\xFF", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_wsl_output(c.bytes), c.want) << c.name;
}

// A heading is skipped in any case, spaces and default stars around a name are trimmed, and a line
// left empty yields no name. A suffix in brackets is not a mark, so it stays part of the name.
TEST(WslOutput, ListingLinesBecomeNames) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"plain", "Ubuntu\r\nDebian\r\n", {"Ubuntu", "Debian"}},
      {"heading and default marks", "Windows Subsystem for Linux Distributions:\nUbuntu* \n  Debian **\n\n",
       {"Ubuntu", "Debian"}},
      {"suffix kept", "Ubuntu (Default)\n", {"Ubuntu (Default)"}},
      {"heading only", "WINDOWS SUBSYSTEM FOR LINUX\n", {}},
      {"empty", "", {}},
      {"star only", " * \n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_wsl_distros(c.text), c.want) << c.name;
}

// A `wsl` that answers each argument list from a script; anything unscripted cannot be started.
struct ScriptedWsl {
  // A default Reply is a success: exit status 0 with no output. When failure is set, the output
  // and status are ignored.
  struct Reply {
    std::string out;
    std::uint32_t status = 0;
    std::string err;
    std::optional<RunFailure::Kind> failure;
  };
  std::map<std::string, Reply> replies;
  // Mutable because the call operator is const. The tests hand the script over with std::cref or a
  // capturing lambda, so calls are recorded here and not in a copy.
  mutable std::vector<WslCall> calls;

  // The call is recorded before the lookup, so one that cannot be started still counts in calls.
  WslRun operator()(const WslCall& call) const {
    calls.push_back(call);
    std::string key;
    // Arguments are joined by one space, so {"-d", "Ubuntu", "-e", "true"} is looked up as "-d
    // Ubuntu -e true". The key does not show where an argument ends: "command -v openclaw" looks
    // the same as three arguments.
    for (const auto& a : call.args) key += (key.empty() ? "" : " ") + a;
    auto it = replies.find(key);
    // The text matters as well as the kind: the detection errors expected below end in "program
    // not found".
    if (it == replies.end()) return std::unexpected(RunFailure{RunFailure::Kind::not_started, "program not found"});
    if (it->second.failure) return std::unexpected(RunFailure{*it->second.failure, "did not finish within 15 ms"});
    return ProgramOutput{it->second.status, it->second.out, it->second.err};
  }
  // Joins the arguments exactly as the call operator does, so the results can be compared with the
  // script's keys.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
      std::string key;
      for (const auto& a : c.args) key += (key.empty() ? "" : " ") + a;
      out.push_back(key);
    }
    return out;
  }
};

// These keys must match the argument lists of the detection to the letter; a changed argument
// makes the call unscripted, and it then fails as not started.
constexpr const char* kStatus = "--status";
constexpr const char* kList = "--list --quiet";
constexpr const char* kRunning = "--list --running --quiet";
constexpr const char* kWhich = "-d Ubuntu -e bash -lc command -v openclaw";
constexpr const char* kActive = "-d Ubuntu -e bash -lc systemctl --user is-active openclawd 2>/dev/null";

// A machine where everything is in place, with Ubuntu and Debian installed.
ScriptedWsl ready_machine() {
  // Debian is listed first on purpose: an answer of Ubuntu then shows the preference at work and
  // not the listing order. The wsl listings are UTF-16 with a mark, while the commands inside the
  // distribution answer in plain text.
  ScriptedWsl wsl;
  wsl.replies[kStatus] = {.out = utf16("Default Distribution: Ubuntu\r\nDefault Version: 2\r\n")};
  wsl.replies[kList] = {.out = utf16("Debian\r\nUbuntu\r\n")};
  wsl.replies[kRunning] = {.out = utf16("Ubuntu\r\n")};
  wsl.replies[kWhich] = {.out = "/home/u/.npm-global/bin/openclaw\n"};
  wsl.replies[kActive] = {.out = "active\n"};
  return wsl;
}

TEST(WslDetect, WalksTheStepsAndNamesTheFirstMissing) {
  struct Case {
    const char* name;
    std::function<void(ScriptedWsl&)> change;
    // Compared as dumped text, so the order of the keys and the absence of unused fields are
    // checked too.
    std::string want;  // to_json of the answer
  };
  // The rows follow the walk: status, list, running list, openclaw's path, service. A call that
  // cannot start is handled by its step: status, list and path give detection_failed, while the
  // running list and is-active count as not running. The exit status outweighs a printed path. An
  // unrecognised status is quoted as stdout, a newline, then stderr, which is why an empty stderr
  // leaves two newlines at the end of the error.
  const std::vector<Case> cases = {
      {"all ready", [](ScriptedWsl&) {}, R"({"kind":"all_ready","distro":"Ubuntu","url":"ws://localhost:18789"})"},
      {"no wsl program", [](ScriptedWsl& w) { w.replies.erase(kStatus); },
       R"({"kind":"detection_failed","error":"spawn `wsl --status`: program not found"})"},
      {"not installed, any case, UTF-16", [](ScriptedWsl& w) { w.replies[kStatus] = {.out = utf16("WSL IS NOT INSTALLED."), .status = 1}; },
       R"({"kind":"not_installed"})"},
      {"not enabled, on stderr", [](ScriptedWsl& w) { w.replies[kStatus] = {.status = 1, .err = "The feature is not enabled"}; },
       R"({"kind":"not_installed"})"},
      {"default version only", [](ScriptedWsl& w) { w.replies[kStatus] = {.out = "Default Version: 2\n"}; },
       R"({"kind":"all_ready","distro":"Ubuntu","url":"ws://localhost:18789"})"},
      {"unrecognised status", [](ScriptedWsl& w) { w.replies[kStatus] = {.out = "hello", .err = "x"}; },
       R"({"kind":"detection_failed","error":"unrecognized `wsl --status` output: hello\nx"})"},
      // Only the first default-distribution line counts, and an empty one ends the scan.
      {"empty default distribution line",
       [](ScriptedWsl& w) { w.replies[kStatus] = {.out = "Default Distribution:\nDefault Distribution: Ubuntu\n"}; },
       R"({"kind":"detection_failed","error":"unrecognized `wsl --status` output: Default Distribution:\nDefault Distribution: Ubuntu\n\n"})"},
      {"list cannot start", [](ScriptedWsl& w) { w.replies.erase(kList); },
       R"({"kind":"detection_failed","error":"spawn `wsl --list`: program not found"})"},
      {"no distributions", [](ScriptedWsl& w) { w.replies[kList] = {.out = utf16("Windows Subsystem for Linux has no installed distributions.\r\n"), .status = 1}; },
       R"({"kind":"installed_no_distro"})"},
      {"stopped", [](ScriptedWsl& w) { w.replies[kRunning] = {.out = utf16("Debian\r\n")}; },
       R"({"kind":"distro_not_running","distro":"Ubuntu"})"},
      {"running list cannot start", [](ScriptedWsl& w) { w.replies.erase(kRunning); },
       R"({"kind":"distro_not_running","distro":"Ubuntu"})"},
      {"running under another case", [](ScriptedWsl& w) { w.replies[kRunning] = {.out = utf16("UBUNTU\r\n")}; },
       R"({"kind":"all_ready","distro":"Ubuntu","url":"ws://localhost:18789"})"},
      {"no openclaw", [](ScriptedWsl& w) { w.replies[kWhich] = {.status = 1}; },
       R"({"kind":"openclaw_not_installed","distro":"Ubuntu"})"},
      {"a path but exit 1", [](ScriptedWsl& w) { w.replies[kWhich] = {.out = "/usr/bin/openclaw\n", .status = 1}; },
       R"({"kind":"openclaw_not_installed","distro":"Ubuntu"})"},
      {"which cannot start", [](ScriptedWsl& w) { w.replies.erase(kWhich); },
       R"({"kind":"detection_failed","error":"spawn `wsl -d Ubuntu -e command -v openclaw`: program not found"})"},
      {"service activating", [](ScriptedWsl& w) { w.replies[kActive] = {.out = "activating\n", .status = 3}; },
       R"({"kind":"gateway_not_running","distro":"Ubuntu","openclaw_path":"/home/u/.npm-global/bin/openclaw"})"},
      {"service Active in another case", [](ScriptedWsl& w) { w.replies[kActive] = {.out = "Active\n"}; },
       R"({"kind":"gateway_not_running","distro":"Ubuntu","openclaw_path":"/home/u/.npm-global/bin/openclaw"})"},
      {"is-active cannot start", [](ScriptedWsl& w) { w.replies.erase(kActive); },
       R"({"kind":"gateway_not_running","distro":"Ubuntu","openclaw_path":"/home/u/.npm-global/bin/openclaw"})"},
  };
  for (const Case& c : cases) {
    // Built anew for each row, so one row's change cannot reach the next.
    ScriptedWsl wsl = ready_machine();
    c.change(wsl);
    EXPECT_EQ(to_json(detect_wsl_state(std::cref(wsl))).dump(), c.want) << c.name;
  }
}

TEST(WslDetect, ChoosesThePreferredDistributionAsListed) {
  struct Case {
    std::string listed;
    std::string want;
  };
  // With nothing preferred in the list, the first entry wins, as with Alpine. "Ubuntu (Default)"
  // does not equal Ubuntu, so Debian is taken. Ubuntu-24.04 beats Ubuntu-20.04 though listed
  // later, and loses its star. The answer keeps the spelling of the listing, which later calls
  // pass to `-d`.
  const std::vector<Case> cases = {
      {"Debian\nubuntu\n", "ubuntu"},  // Ubuntu comes first in the preference, compared ignoring case
      {"Alpine\nFedora\n", "Alpine"},
      {"Ubuntu (Default)\nDebian\n", "Debian"},
      {"Ubuntu-20.04\nUbuntu-24.04*\n", "Ubuntu-24.04"},
      {"Alpine\ndebian\n", "debian"},
  };
  for (const Case& c : cases) {
    ScriptedWsl wsl = ready_machine();
    wsl.replies[kList] = {.out = c.listed};
    // With nothing running the walk stops at distro_not_running, which carries the chosen name.
    // Otherwise it would go on to ask for openclaw in, say, Alpine, which is not scripted.
    wsl.replies[kRunning] = {.out = ""};
    EXPECT_EQ(detect_wsl_state(std::cref(wsl)), (WslState{.kind = Kind::distro_not_running, .distro = c.want})) << c.listed;
  }
  // The three listings ask for UTF-8 output; the calls into the distribution do not.
  ScriptedWsl wsl = ready_machine();
  (void)detect_wsl_state(std::cref(wsl));
  // Fixes the order of the whole walk, which the index test in the loop relies on: calls 0 to 2
  // are the listings.
  ASSERT_EQ(wsl.keys(), (std::vector<std::string>{kStatus, kList, kRunning, kWhich, kActive}));
  for (std::size_t i = 0; i < wsl.calls.size(); ++i) {
    EXPECT_EQ(wsl.calls[i].utf8, i < 3) << i;
    // Detection sets no limit on its calls; the limits given to the autofix apply to its start
    // commands.
    EXPECT_FALSE(wsl.calls[i].time_limit) << i;
  }
}

TEST(WslAutofix, TriesOneStartAndDetectsAgainOnlyWhenItWorked) {
  const std::string start_distro = "-d Ubuntu -e true";
  const std::string start_service = "-d Ubuntu -e bash -lc systemctl --user start openclawd";
  // The two limits differ so that the recorded time_limit shows which one a start was given.
  const WslFixLimits limits{.start_distro = 150ms, .start_service = 100ms};
  const WslState stopped{.kind = Kind::distro_not_running, .distro = "Ubuntu"};
  // The path can only come from a second detection in the first block: the first one stops at the
  // running list, before openclaw is looked for.
  const WslState inactive{.kind = Kind::gateway_not_running, .distro = "Ubuntu",
                          .openclaw_path = "/home/u/.npm-global/bin/openclaw"};

  {  // The distribution starts; the service is still inactive: that is the answer, with no second fix.
    ScriptedWsl wsl = ready_machine();
    wsl.replies[kRunning] = {.out = ""};
    wsl.replies[kActive] = {.out = "inactive\n", .status = 3};
    wsl.replies[start_distro] = {};
    // The first detection makes three calls, status, list and running list, so the start is at
    // index 3.
    auto calls_before_start = 3u;
    // Once started, the listing shows it running.
    WslRunner runner = [&](const WslCall& call) {
      // The script is changed before the call is answered, so the listing asked for after the
      // start already sees it.
      if (call.args == std::vector<std::string>{"-d", "Ubuntu", "-e", "true"}) wsl.replies[kRunning] = {.out = "Ubuntu\n"};
      return wsl(call);
    };
    EXPECT_EQ(autofix_wsl_state(runner, limits), inactive);
    const auto keys = wsl.keys();
    ASSERT_GT(keys.size(), calls_before_start);
    EXPECT_EQ(keys[calls_before_start], start_distro);
    EXPECT_EQ(wsl.calls[calls_before_start].time_limit, 150ms);
    // The second detection reports gateway_not_running, a state that would get a service start of
    // its own had it been the first answer.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), start_service), 0);
  }
  {  // The service starts: ready.
    ScriptedWsl wsl = ready_machine();
    wsl.replies[kActive] = {.out = "inactive\n", .status = 3};
    WslRunner runner = [&](const WslCall& call) {
      // The last argument is the whole command line handed to bash, so comparing it alone picks
      // out the service start.
      if (call.args.back() == "systemctl --user start openclawd") wsl.replies[kActive] = {.out = "active\n"};
      return wsl(call);
    };
    // Added after the lambda is made but still seen by it, as the lambda holds wsl by reference.
    wsl.replies[start_service] = {};
    EXPECT_EQ(autofix_wsl_state(runner, limits).kind, Kind::all_ready);
    // A full walk takes calls 0 to 4, so the service start is at index 5.
    EXPECT_EQ(wsl.calls[5].time_limit, 100ms);
  }
  // A start that fails, cannot be started or runs past its limit: the first state, unchanged.
  struct Failure {
    const char* name;
    std::optional<ScriptedWsl::Reply> reply;
  };
  // Without a reply the start stays unscripted, which the script answers with not_started; the
  // other two fail by exit status and by time limit.
  for (const Failure& f : {Failure{"exit 1", ScriptedWsl::Reply{.status = 1}}, Failure{"not started", std::nullopt},
                           Failure{"past its limit", ScriptedWsl::Reply{.failure = RunFailure::Kind::time_limit}}}) {
    ScriptedWsl wsl = ready_machine();
    wsl.replies[kRunning] = {.out = ""};
    if (f.reply) wsl.replies[start_distro] = *f.reply;
    EXPECT_EQ(autofix_wsl_state(std::cref(wsl), limits), stopped) << f.name;
    // Three calls of the detection and one start.
    EXPECT_EQ(wsl.calls.size(), 4u) << f.name;  // no second detection
  }
  // Nothing to start: the state as detected, and nothing run beyond the detection.
  for (auto change : {std::function<void(ScriptedWsl&)>([](ScriptedWsl&) {}),
                      std::function<void(ScriptedWsl&)>([](ScriptedWsl& w) { w.replies[kStatus] = {.out = "is not installed"}; })}) {
    ScriptedWsl wsl = ready_machine();
    change(wsl);
    const auto detected = detect_wsl_state(std::cref(wsl));
    const auto detect_calls = wsl.calls.size();
    EXPECT_EQ(autofix_wsl_state(std::cref(wsl), limits), detected);
    // The counter also holds the calls of the plain detection above. On the ready machine that is
    // 5, and the autofix adds the same 5 for its own detection, making 10.
    EXPECT_EQ(wsl.calls.size(), 2 * detect_calls);
  }
}

// A stand-in `wsl` first on PATH, replaying recorded outputs through the real runner.
class WslProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto bin = dir_.path() / "bin";
    std::filesystem::create_directories(bin);
    // The scratch path is spliced into the script as $d. Each call is logged with a bar after
    // every argument, so argument boundaries show, followed by the value of WSL_UTF8. The status
    // reply is UTF-16LE with its mark and the list has a UTF-8 mark, so both decodings are used. A
    // start writes its pid, sleeps, then creates "up", which the running list looks for.
    // Everything else, including both service commands, prints "inactive" and exits 3.
    vel::testing::write_file(bin / "wsl", R"SH(#!/bin/sh
d=")SH" + dir_.path().string() + R"SH("
printf '%s|' "$@" >> "$d/calls"; printf 'utf8=%s\n' "$WSL_UTF8" >> "$d/calls"
case "$*" in
  --status) printf '\377\376D\000e\000f\000a\000u\000l\000t\000 \000V\000e\000r\000s\000i\000o\000n\000:\000 \0002\000\r\000\n\000' ;;
  "--list --quiet") printf '\357\273\277Ubuntu\r\n' ;;
  "--list --running --quiet") if [ -f "$d/up" ]; then echo Ubuntu; fi ;;
  "-d Ubuntu -e true") echo $$ > "$d/start.pid"; sleep "$(cat "$d/start-delay")"; touch "$d/up" ;;
  "-d Ubuntu -e bash -lc command -v openclaw") echo /usr/local/bin/openclaw ;;
  *) echo inactive; exit 3 ;;
esac
)SH");
    std::filesystem::permissions(bin / "wsl", std::filesystem::perms::owner_all);
    // The system folders stay on PATH because the script itself needs cat, sleep and touch.
    path_.emplace("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
  }
  vel::testing::TempDir dir_;
  // Optional because the folder to put on PATH is only made in SetUp. Declared after dir_, it is
  // destroyed first, so PATH stops naming the folder before dir_ goes.
  std::optional<vel::testing::ScopedEnv> path_;
};

TEST_F(WslProgram, TheRealRunnerStartsAStoppedDistribution) {
  vel::testing::write_file(dir_.path() / "start-delay", "0");
  EXPECT_EQ(detect_wsl_state(run_wsl_program), (WslState{.kind = Kind::distro_not_running, .distro = "Ubuntu"}));
  // The start has no delay here, so the wide limits only leave room for a slow machine. The
  // service stays inactive in the script, hence gateway_not_running after the start.
  const WslState after = autofix_wsl_state(run_wsl_program, {.start_distro = 20s, .start_service = 20s});
  EXPECT_EQ(after, (WslState{.kind = Kind::gateway_not_running, .distro = "Ubuntu", .openclaw_path = "/usr/local/bin/openclaw"}));
  const std::string calls = vel::testing::read_file(dir_.path() / "calls");
  EXPECT_NE(calls.find("--status|utf8=1\n"), std::string::npos) << calls;
  // The command after -lc must arrive as one argument, shown by the bars around it, and WSL_UTF8
  // must be empty or unset for calls into the distribution.
  EXPECT_NE(calls.find("-d|Ubuntu|-e|bash|-lc|command -v openclaw|utf8=\n"), std::string::npos) << calls;
}

TEST_F(WslProgram, AStartPastItsLimitIsLeftRunningAndTheStateStays) {
  // The start sleeps for 1 s against a limit of 200 ms, so the limit is reached while the script
  // is still sleeping.
  vel::testing::write_file(dir_.path() / "start-delay", "1");
  const WslState after = autofix_wsl_state(run_wsl_program, {.start_distro = 200ms, .start_service = 200ms});
  EXPECT_EQ(after, (WslState{.kind = Kind::distro_not_running, .distro = "Ubuntu"}));
  // The start goes on and finishes: the next call finds the distribution running.
  for (int i = 0; i < 250 && !std::filesystem::exists(dir_.path() / "up"); ++i) ::usleep(20'000);
  // The wait above ends after at most 250 rounds of 20 ms, about 5 s, so a start that was killed
  // at its limit fails here and does not hang the test.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "up"));
  EXPECT_EQ(detect_wsl_state(run_wsl_program).kind, Kind::gateway_not_running);
  // The script writes its pid before it sleeps, so the file is there once "up" exists.
  const pid_t start = std::stoi(vel::testing::read_file(dir_.path() / "start.pid"));
  // Signal 0 sends nothing and only asks whether the process exists. A zombie still exists, so
  // this ends early only when the start has also been reaped. The wait is needed because "up" is
  // created shortly before the shell exits.
  for (int i = 0; i < 250 && ::kill(start, 0) == 0; ++i) ::usleep(20'000);
  EXPECT_NE(::kill(start, 0), 0);  // ended and collected, not a zombie
}

// Both values of the flag must give the same answer, with a kind and no other field.
TEST(WslOnThisSystem, DoesNotApplyHere) {
  EXPECT_EQ(to_json(wsl_state_on_this_system(false)).dump(), R"({"kind":"not_applicable"})");
  EXPECT_EQ(to_json(wsl_state_on_this_system(true)).dump(), R"({"kind":"not_applicable"})");
}

}  // namespace
}  // namespace vel::gateway
