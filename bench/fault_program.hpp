#pragma once

// The program under the fault run: vel-invoke as a child process on a data folder of its own,
// its commands written to a FIFO on its standard input and its JSON lines read back from its
// output file. Each start is a new life of the same program on the same folders; a kill is a
// real SIGKILL of that process alone (the gateway it started lives on, as after a crash).

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/testing/child_process.hpp"

namespace vel::bench {

struct ProgramSpec {
  std::filesystem::path exe;  // vel-invoke
  std::vector<std::pair<std::string, std::string>> env;
  std::filesystem::path scratch;  // the FIFOs, each life's output and the log of all lives
};

// A command's answer, as vel-invoke printed it.
struct Answer {
  bool ok = false;
  nlohmann::json value;  // ok
  std::string error;     // not ok
};

class Program {
 public:
  // Called on the reader thread with the name and payload of each event the program emits.
  using EventHandler = std::function<void(const std::string& name, const nlohmann::json& payload)>;

  Program(ProgramSpec spec, EventHandler on_event);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // A new life; throws when it cannot be started.
  void start();
  // SIGKILL to the program's process alone, reaped.
  void kill();
  // End of input: the program closes its connection and exits; killed after `grace`.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(15));
  bool running();
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  unsigned lives() const { return lives_; }
  const std::vector<std::pair<std::string, std::string>>& env() const { return spec_.env; }
  const std::filesystem::path& scratch() const { return spec_.scratch; }
  // The log lines of every life so far (standard error).
  std::filesystem::path log_path() const { return spec_.scratch / "program.log"; }

  // Runs one command; none when the program died first or did not answer within `limit`
  // (the program is then killed: a later answer would be taken for another command's).
  std::optional<Answer> call(const std::string& name, const nlohmann::json& args = nlohmann::json::object(),
                             std::chrono::milliseconds limit = std::chrono::seconds(90));

 private:
  void read_output(std::filesystem::path file);
  void end_life();

  ProgramSpec spec_;
  EventHandler on_event_;
  std::optional<testing::ChildProcess> child_;
  int input_ = -1;
  unsigned lives_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<Answer> answers_;
  bool reading_ = false;
};

}  // namespace vel::bench
