/*
 * Runs a program with a script as its standard input and returns its exit code and output.
 * run_program keeps the script and both output files in the caller's TempDir and reads the outputs
 * back once the child has ended or been killed at the limit.
 */
#include "vel/testing/program_run.hpp"

#include <sstream>
#include <stdexcept>

#include "vel/testing/child_process.hpp"

namespace vel::testing {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

ProgramRun run_program(const std::filesystem::path& program, const TempDir& dir, const std::string& script,
                       const std::vector<std::pair<std::string, std::string>>& overrides,
                       std::chrono::seconds limit) {
  write_file(dir / "script", script);
  // Emptied first because spawn appends: a second run in the same folder would otherwise return
  // the first one's lines too.
  write_file(dir / "out", "");
  write_file(dir / "err", "");
  auto child = ChildProcess::spawn({.program = program,
                                    .env = inherited_env(overrides),
                                    .stdin_path = dir / "script",
                                    .stdout_path = dir / "out",
                                    .stderr_path = dir / "err"});
  if (!child) throw std::runtime_error(child.error().display());
  auto status = child->wait_for(limit);
  if (!status) status = child->kill();
  ProgramRun r;
  // Any end by a signal, including the kill at the limit, is reported as -1.
  r.exit_code = status->exited() ? status->code : -1;
  r.out = lines_of(read_file(dir / "out"));
  r.err = read_file(dir / "err");
  return r;
}

}  // namespace vel::testing
