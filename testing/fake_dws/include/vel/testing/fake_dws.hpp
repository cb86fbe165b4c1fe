#pragma once

// The fake DingTalk tool `dws` (testing/fake_dws/dws, a POSIX sh script) first on PATH while
// this object lives. Each test writes what the two commands answer and reads back the argument
// vectors of every call:
//
//   FakeDws dws;
//   dws.status().out(R"({"authenticated":true,"token_valid":true})");
//   dws.search().out(R"({"result":[{"userId":"u1"}]})").code(0);
//   ... run the code under test ...
//   EXPECT_EQ(dws.calls().size(), 2u);
//
// PATH is process-wide: tests that use it run one after another (GoogleTest's default).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "vel/testing/support.hpp"

namespace vel::testing {

class FakeDws {
 public:
  // How the program stands on PATH.
  enum class Install { executable, not_executable, missing };

  // What one of the two commands does, in this order: wait, read stdin, print, wait, exit.
  class Scenario {
   public:
    Scenario(std::filesystem::path dir, std::string prefix) : dir_(std::move(dir)), prefix_(std::move(prefix)) {}
    Scenario& out(const std::string& text);
    Scenario& err(const std::string& text);
    Scenario& out_bytes(std::size_t n);  // n spaces after `out`
    Scenario& err_bytes(std::size_t n);
    Scenario& code(int exit_code);
    Scenario& sleep_seconds(int seconds);
    Scenario& sleep_after_seconds(int seconds);  // after printing
    Scenario& read_stdin();
    // What the call read from its standard input; none when it did not run or was not asked.
    std::optional<std::string> stdin_read() const;
    // The process id of the call's shell, once it ran.
    std::optional<pid_t> pid() const;

   private:
    std::filesystem::path file(std::string_view suffix) const { return dir_ / (prefix_ + std::string(suffix)); }
    std::filesystem::path dir_;
    std::string prefix_;
  };

  explicit FakeDws(Install install = Install::executable);
  FakeDws(const FakeDws&) = delete;
  FakeDws& operator=(const FakeDws&) = delete;

  Scenario status() { return Scenario(scenario_dir(), "status"); }
  Scenario search() { return Scenario(scenario_dir(), "search"); }

  // The argument vectors of every call, oldest first (without the program name).
  std::vector<std::vector<std::string>> calls() const;

  std::filesystem::path scenario_dir() const { return dir_ / "scenario"; }

 private:
  TempDir dir_;
  std::optional<ScopedEnv> path_env_;
  std::optional<ScopedEnv> scenario_env_;
};

// True while a process `pid` exists (a zombie included).
bool process_exists(pid_t pid);

}  // namespace vel::testing
