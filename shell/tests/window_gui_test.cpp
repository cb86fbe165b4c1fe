// The real program under Xvfb: the window loads the embedded page, the page calls the program,
// and a second launch hands over to the running instance.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "vel/testing/support.hpp"

namespace {

using namespace std::chrono_literals;

// A child process in its own process group whose output is collected.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::close(fds[0]);
      std::vector<char*> args, envp;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] {
      char buf[4096];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        std::lock_guard lock(mu_);
        out_.append(buf, static_cast<std::size_t>(n));
      }
      ::close(fd);
    });
  }
  ~Child() {
    if (!exited_) {
      ::kill(-pid_, SIGTERM);
      std::this_thread::sleep_for(300ms);
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    reader_.join();
  }
  std::string output() {
    std::lock_guard lock(mu_);
    return out_;
  }
  bool wait_output(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // The exit status, or -1 when the process is still running after `limit`.
  int wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::thread reader_;
  std::mutex mu_;
  std::string out_;
};

TEST(WindowGui, ThePageCallsTheProgramAndASecondLaunchHandsOver) {
  vel::testing::TempDir dir;
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  const std::vector<std::string> env{"PATH=/usr/bin:/bin", "NO_COLOR=1", "HOME=" + dir.path().string(),
                                     "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                     "VEL_DATA_DIR=" + (dir / "data").string(), "VEL_GATEWAY_URL=ws://127.0.0.1:9"};
  Child first({"/usr/bin/xvfb-run", "-a", VELMORA_EXE}, env);
  ASSERT_TRUE(first.wait_output("command core_version answered ok=true", 60s)) << first.output();

  Child second({VELMORA_EXE, "--some-argument"}, env);  // no display needed to hand over
  EXPECT_EQ(second.wait_exit(20s), 0) << second.output();
  EXPECT_TRUE(first.wait_output("a second launch: showing the window", 10s)) << first.output();
  EXPECT_EQ(first.wait_exit(0ms), -1);  // the first keeps running
}

}  // namespace
