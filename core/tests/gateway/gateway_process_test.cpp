// gateway.pid and the stop: which recorded process is still our gateway (the same process,
// started when recorded, with our port on its command line), on real stand-in processes, and
// a stop that finds the recorded pid reused by another gateway-looking process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway_env.hpp"
#include "vel/gateway/process/gateway_process.hpp"
#include "vel/platform/process_table.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/ports.hpp"
#include "vel/testing/support.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vel::testing::ChildProcess;
using vel::testing::ChildSpec;

using vel::testing::eventually;

// A shell copied under `name`: with "node", its processes read as Node programs.
fs::path shell_copy(const fs::path& dir, const std::string& name = "node") {
  fs::create_directories(dir);
  const fs::path to = fs::canonical(dir) / name;
  fs::copy_file("/bin/sh", to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all);
  return to;
}

std::string command_line(pid_t pid) { return vel::testing::read_file(fs::path("/proc") / std::to_string(pid) / "cmdline"); }

ChildProcess start(const fs::path& program, std::vector<std::string> args) {
  auto child = ChildProcess::spawn(ChildSpec{.program = program, .args = std::move(args), .env = {{"PATH", "/usr/bin:/bin"}}});
  if (!child) throw std::runtime_error("cannot start " + program.string() + ": " + child.error().display());
  return std::move(*child);
}

TEST(GatewayPidRecord, ReadsThePidWithItsStartTimeOrABarePid) {
  const struct {
    const char* text;
    std::optional<GatewayPidRecord> record;
  } cases[] = {
      {"4242 987654", GatewayPidRecord{4242, 987654}},
      {" 4242 987654\r\n", GatewayPidRecord{4242, 987654}},
      {"4242", GatewayPidRecord{4242, std::nullopt}},  // written by an older version
      {"4242\n", GatewayPidRecord{4242, std::nullopt}},
      {"4242 0", GatewayPidRecord{4242, 0}},
      {"4242  987654", std::nullopt},
      {"4242\t987654", std::nullopt},
      {"4242 -1", std::nullopt},
      {"4242 +5", std::nullopt},
      {"4242 12a", std::nullopt},
      {"4242 5 6", std::nullopt},
      {"4242 99999999999999999999", std::nullopt},  // beyond 64 bits
      {"1 987654", std::nullopt},                   // init, as for a bare pid
      {"-1 987654", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(parse_gateway_pid_record(c.text), c.record);
  }
  const GatewayPidRecord written{4242, 987654};
  EXPECT_EQ(parse_gateway_pid_record(gateway_pid_record_text(written)), written);
}

TEST(RecordedGateway, IsTheSameProcessStillAGatewayForOurPort) {
  vel::testing::TempDir dir;
  const fs::path node = shell_copy(dir / "bin");
  const fs::path other = shell_copy(dir / "bin", "sh");
  const std::string port = "18789";
  const std::vector<std::string> script = {"-c", "sleep 60; :", "/opt/oc/bin/openclaw.mjs", "gateway"};
  auto gateway_with = [&script](std::vector<std::string> more) {
    std::vector<std::string> args = script;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  enum class Record { start_time, bare_pid, other_start_time, gone };
  const struct {
    const char* label;
    fs::path program;
    std::vector<std::string> args;
    Record record;
    bool ours;
  } cases[] = {
      {"the same process", node, gateway_with({"--port", port, "--bind", "loopback"}), Record::start_time, true},
      {"a bare pid", node, gateway_with({"--port", port}), Record::bare_pid, true},
      {"another start time: the pid was reused", node, gateway_with({"--port", port}), Record::other_start_time, false},
      {"gone", node, gateway_with({"--port", port}), Record::gone, false},
      {"another port", node, gateway_with({"--port", "18790"}), Record::start_time, false},
      {"no port", node, script, Record::start_time, false},
      {"a bare pid, another port", node, gateway_with({"--port", "18790"}), Record::bare_pid, false},
      // Retitled: the title names no port.
      {"the gateway's title", "/bin/bash", {"-c", "exec -a openclaw-gateway \"$0\" -c 'sleep 60; :'", node.string()},
       Record::start_time, true},
      {"not node", other, gateway_with({"--port", port}), Record::start_time, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ChildProcess child = start(c.program, c.args);
    const pid_t pid = child.pid();
    // Until the shell has started (and, for the title, replaced itself): an exec shows the new
    // program a moment before its arguments.
    const fs::path exe = c.program == "/bin/bash" ? node : c.program;
    ASSERT_TRUE(eventually([&] { return platform::process_exe(pid) == exe && !command_line(pid).empty(); }));
    const auto started = platform::process_start_time(pid);
    ASSERT_TRUE(started.has_value());
    GatewayPidRecord record{pid, started};
    if (c.record == Record::bare_pid) record.start_time.reset();
    if (c.record == Record::other_start_time) record.start_time = *started - 1;
    if (c.record == Record::gone) child.kill();
    EXPECT_EQ(recorded_gateway_start(record, 18789).has_value(), c.ours);
    if (c.ours) {
      EXPECT_EQ(recorded_gateway_start(record, 18789), started);
    }
  }
}

// A stand-in gateway in the managed runtime: `openclaw` is a script run by a shell named node,
// so its process reads "<node> <openclaw> gateway --port <port> ...", as the real CLI's does
// before it sets its title.
struct StandInGateway {
  explicit StandInGateway(const testing::GatewayEnv& env) {
    const fs::path bin = env.state() / "node" / "bin";
    node = shell_copy(bin);
    openclaw = bin / "openclaw";
    vel::testing::write_file(openclaw, "#!" + node.string() + "\nwhile :; do sleep 1; done\n");
    fs::permissions(openclaw, fs::perms::owner_all);
  }
  bool runs(pid_t pid, std::uint16_t port) const {
    return platform::process_exe(pid) == node && platform::is_gateway_process(pid, port);
  }
  fs::path node;
  fs::path openclaw;
};

std::string pid_file_text(const testing::GatewayEnv& env) { return vel::testing::read_file(env.state() / "gateway.pid"); }

pid_t leading_pid(const std::string& text) { return std::stoi(text.substr(0, text.find_first_not_of("0123456789"))); }

// The text after the leading pid (empty for a bare pid).
std::string after_pid(const std::string& text) {
  const auto end = text.find_first_not_of("0123456789");
  return end == std::string::npos ? std::string() : text.substr(end);
}

TEST(StopLocalGateway, EndsTheRecordedGatewayButNotAProcessThatReusedItsPid) {
  testing::GatewayEnv env;
  const StandInGateway stand_in(env);
  vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
  const vel::testing::HeldPort held;  // a port number no one else's listener uses meanwhile
  const std::uint16_t port = held.port();

  // What a start records, a stop ends.
  ASSERT_TRUE(spawn_local_gateway({.port = port}).has_value());
  const pid_t first = leading_pid(pid_file_text(env));
  ASSERT_TRUE(eventually([&] { return stand_in.runs(first, port); }));
  ASSERT_TRUE(stop_local_gateway_processes(port).has_value());
  EXPECT_TRUE(eventually([&] { return !platform::process_running(first); }));

  // The recorded gateway ends without a stop; later another gateway-looking process gets its
  // pid. Faked: the record is rewritten with the new pid and the rest as it was.
  ASSERT_TRUE(spawn_local_gateway({.port = port}).has_value());
  const std::string recorded = pid_file_text(env);
  const pid_t ended = leading_pid(recorded);
  ASSERT_TRUE(eventually([&] { return stand_in.runs(ended, port); }));
  platform::kill_process_tree(ended);
  ASSERT_TRUE(eventually([&] { return !platform::process_running(ended); }));
  ChildProcess later = start(stand_in.node, {stand_in.openclaw.string(), "gateway", "--port", std::to_string(port)});
  ASSERT_TRUE(eventually([&] { return stand_in.runs(later.pid(), port); }));
  vel::testing::write_file(env.state() / "gateway.pid",
                           std::to_string(later.pid()) + after_pid(recorded));

  ASSERT_TRUE(stop_local_gateway_processes(port).has_value());
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(platform::process_running(later.pid()));
  EXPECT_FALSE(fs::exists(env.state() / "gateway.pid"));
}

}  // namespace
}  // namespace vel::gateway
