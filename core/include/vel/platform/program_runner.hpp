#pragma once

// Running a command-line tool to its end and collecting what it printed: the gateway's CLI,
// node and npm, and every other tool the core drives. Never through a shell: the program and
// each argument are separate texts, whatever characters they hold.
//
//   ProgramCall call{.argv = {"openclaw", "--version"}, .path = "/opt/node/bin:/usr/bin"};
//   Result<ProgramOutput> out = run_program(call);   // blocks: call it on async::program_pool()
//
// The program is looked up on the child's PATH (the one the call sets, else ours), standard
// input is empty, both output streams are read at once (a chatty tool never stalls on a full
// pipe), and the child gets no descriptor of ours beyond the three standard ones. A call waits
// until the program has exited and its streams are closed, or, with a time limit, until the
// limit when the program and everything it started in its process group are killed (or left
// running, when the call says so). Every call has an output cap (kDefaultOutputLimit unless it
// sets its own): a program that prints more is killed as well, and the call fails. Once the
// program has exited or been killed, its streams are read for a short grace only: something it
// started in another process group or session may keep them open for as long as it runs, and
// the call never waits for that.
//
// Programs that are started and left running (the gateway; a terminal or a file manager for the
// user) go through start_detached; spawn_detached (process.hpp) is its form for user programs.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <sys/types.h>
#include <string>
#include <utility>
#include <vector>

namespace vel::platform {

// A finished program: its exit code (128 + the signal's number when a signal ended it) and
// all the bytes it wrote to each stream. A non-zero status is the caller's to judge.
struct ProgramOutput {
  std::uint32_t status = 0;
  std::string out;
  std::string err;
  bool operator==(const ProgramOutput&) const = default;
};

// The output cap of every call that sets no other: far above what the tools we run print (the
// gateway's listings as JSON, npm's report of an install), and low enough that a tool gone wrong
// cannot grow our memory without end.
inline constexpr std::size_t kDefaultOutputLimit = std::size_t{8} << 20;  // 8 MiB

struct ProgramCall {
  std::vector<std::string> argv;  // argv[0]: a program name looked up on PATH, or a path
  // The child's PATH; none: ours.
  std::optional<std::string> path;
  // Other variables set (a value) or removed (none) in the child's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::optional<std::filesystem::path> cwd;
  std::optional<std::chrono::milliseconds> time_limit;
  // At the time limit the program is left running instead of killed: the call returns, and the
  // program's output is read and dropped and its exit collected in the background.
  bool leave_running = false;
  // The most bytes kept of each stream. A program that prints more on either is killed at once
  // and the call fails (RunFailure::Kind::output_limit): an answer cut short is no answer.
  std::size_t output_limit = kDefaultOutputLimit;
  // How long the streams are still read after the program has exited or been killed.
  std::chrono::milliseconds drain_grace{200};
};

// The program `argv0` as exec would find it on `path` (a ':'-separated list; an empty element
// is the current folder): the first executable regular file; one with a '/' is taken as it is.
std::optional<std::filesystem::path> find_program(const std::string& argv0, const std::string& path);

// Why a call gave no output: the program could not be started (`text` is the system's reason,
// "No such file or directory (os error 2)" for a program not found), it ran past its time limit
// and was killed (`text` "did not finish within <duration>", limit_text), or it printed past the
// output cap and was killed (`text` "printed more than <n> bytes on standard output" or "…
// standard error").
struct RunFailure {
  enum class Kind { not_started, time_limit, output_limit };
  Kind kind = Kind::not_started;
  std::string text;
  bool operator==(const RunFailure&) const = default;
};

// A limit as the failure texts give it: "300 ms", "10 s", "10 min" (the largest whole unit).
std::string limit_text(std::chrono::milliseconds limit);

// Runs the call to its end.
std::expected<ProgramOutput, RunFailure> run_program(const ProgramCall& call);

// For start_detached: the program writes where this process writes (our standard output and
// standard error, as they are).
inline constexpr int kOwnOutput = -1;

// Starts the call and leaves it running, also after we exit: in a session of its own, not our
// child (nothing has to reap it), with both output streams appended to `output`, which the
// caller has opened (its descriptor is only duplicated), or going to ours with kOwnOutput. The
// time limit, output cap and grace do not apply. The process id of the program itself, once it
// has been started; a program that could not be started fails as in run_program.
std::expected<pid_t, RunFailure> start_detached(const ProgramCall& call, int output);

// This process's environment with `changes` (a value sets the variable, none removes it), as
// "NAME=value" texts: what a program started with them sees.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);

}  // namespace vel::platform
