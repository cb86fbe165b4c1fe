/*
 * Runs a child process in numbered lives, writing one command per line to its FIFO and reading
 * JSON lines back from its output file. A reader thread hands events to the handler and queues
 * answers under the mutex, where call() waits for them. Answers carry no match to their command
 * beyond order, so one call must finish before the next begins. Each life ends through end_life(),
 * which joins the reader before a new one may start.
 */
#include "fault_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

namespace vel::bench {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

Program::Program(ProgramSpec spec, EventHandler on_event) : spec_(std::move(spec)), on_event_(std::move(on_event)) {
  // A write to a program that died must fail, not end the run.
  ::signal(SIGPIPE, SIG_IGN);
}

Program::~Program() {
  if (child_ && !child_->ended()) kill();
  end_life();
}

void Program::start() {
  // Joins the reader of the former life: assigning a new thread to one still joinable would
  // terminate the process.
  end_life();
  ++lives_;
  const fs::path fifo = spec_.scratch / fmt::format("input-{}", lives_);
  const fs::path out = spec_.scratch / fmt::format("output-{}.jsonl", lives_);
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + fifo.string());
  // The file must exist before the reader opens it, since the reader opens it once and never
  // retries.
  std::ofstream(out).flush();
  // Our end first, read and write, so that the child's open of its end does not wait for a
  // writer. Closing it is the program's end of input.
  input_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (input_ < 0) throw std::runtime_error("cannot open " + fifo.string());
  auto child = testing::ChildProcess::spawn({.program = spec_.exe,
                                            .env = spec_.env,
                                            .stdin_path = fifo,
                                            .stdout_path = out,
                                            .stderr_path = log_path()});
  if (!child) throw std::runtime_error("vel-invoke did not start: " + child.error().display());
  child_.emplace(std::move(*child));
  {
    std::lock_guard lock(mutex_);
    // An answer left from the former life would be taken for the first command of this one.
    answers_.clear();
    reading_ = true;
  }
  reader_ = std::thread([this, out] { read_output(out); });
}

void Program::read_output(fs::path file) {
  std::ifstream in(file, std::ios::binary);
  std::string pending;
  char buf[65536];
  for (;;) {
    in.read(buf, sizeof buf);
    const auto n = in.gcount();
    // A short read sets the end-of-file and fail bits; cleared, the next read picks up what was
    // appended since.
    in.clear();
    if (n == 0) {
      {
        std::lock_guard lock(mutex_);
        if (!reading_) return;  // the life is over and everything it wrote was read
      }
      std::this_thread::sleep_for(5ms);
      continue;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    // A piece without its newline waits in pending: after `{"a":1}\n{"b"`, the first object is
    // handled and `{"b"` stays for the next read.
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      Json line = Json::parse(pending.substr(0, nl), nullptr, false);
      if (!line.is_object()) continue;
      if (line.contains("event")) {
        // Called without the lock, on the thread end_life() joins, so a handler must not start,
        // stop or kill the program.
        on_event_(line["event"].get<std::string>(), line["payload"]);
      } else if (line.contains("command")) {
        Answer a{.ok = line.value("ok", false)};
        if (a.ok) a.value = line["value"];
        else a.error = line.value("error", "");
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(a));
        answered_.notify_all();
      }
    }
  }
}

void Program::end_life() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  {
    std::lock_guard lock(mutex_);
    reading_ = false;
  }
  answered_.notify_all();
  // Joined with the lock released, because the reader takes it to see that reading_ is false.
  if (reader_.joinable()) reader_.join();
}

void Program::kill() {
  if (!child_) return;
  ::kill(child_->pid(), SIGKILL);
  // Waits for the death first, so the reader's last pass finds all the output.
  child_->wait_for(10s);
  end_life();
}

void Program::stop(std::chrono::milliseconds grace) {
  if (!child_) return;
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  if (!child_->wait_for(grace)) child_->kill();
  end_life();
}

bool Program::running() { return child_ && !child_->poll(); }

std::optional<Answer> Program::call(const std::string& name, const Json& args, std::chrono::milliseconds limit) {
  if (input_ < 0 || !running()) return std::nullopt;
  // The dump escapes newlines inside strings, keeping the command on one line, and replaces
  // invalid UTF-8 instead of throwing.
  const std::string line = name + " " + args.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  for (std::size_t done = 0; done < line.size();) {
    const auto n = ::write(input_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  while (answers_.empty()) {
    if (!reading_) return std::nullopt;
    // The child's death notifies nobody, so the wait wakes every 50 ms to check for it and for the
    // deadline.
    answered_.wait_for(lock, 50ms);
    if (answers_.empty() && (std::chrono::steady_clock::now() >= deadline || !running())) {
      // One last look: it may have answered just before it went.
      lock.unlock();
      std::this_thread::sleep_for(20ms);
      lock.lock();
      if (!answers_.empty()) break;
      lock.unlock();
      // Needs the lock released, as end_life() takes it.
      if (running()) kill();
      return std::nullopt;
    }
  }
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

}  // namespace vel::bench
