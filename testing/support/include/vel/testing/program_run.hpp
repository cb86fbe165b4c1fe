#pragma once

// Runs a built program of this tree as a reviewer would: a script on its standard input, the
// test's own environment with a few variables replaced or added, its output collected.

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "vel/testing/support.hpp"

namespace vel::testing {

struct ProgramRun {
  int exit_code = -1;            // -1: did not exit normally
  std::vector<std::string> out;  // standard output, by line
  std::string err;
};

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// Runs `program` with `script` as its standard input and the test's environment with
// `overrides` replacing or adding variables; killed after `limit`. The script and the output
// files are kept in `dir`. Throws when the program cannot be started.
ProgramRun run_program(const std::filesystem::path& program, const TempDir& dir, const std::string& script,
                       const std::vector<std::pair<std::string, std::string>>& overrides,
                       std::chrono::seconds limit);

}  // namespace vel::testing
