#include "vel/gateway/cli/openclaw_cli.hpp"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "vel/async/blocking.hpp"
#include "vel/client/text.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/state_dir.hpp"

namespace vel::gateway {

std::optional<std::string> openclaw_child_path(const std::optional<std::filesystem::path>& node_bin,
                                               const std::string& parent_path) {
  if (!node_bin) return std::nullopt;
  if (parent_path.empty()) return node_bin->string();
  return node_bin->string() + ":" + parent_path;
}

std::optional<std::filesystem::path> managed_node_bin() {
  auto dir = managed_node_dir();
  if (!dir) return std::nullopt;
  const std::filesystem::path bin = *dir / "bin";
  for (const char* program : {"node", "openclaw"}) {
    // (openclaw is npm's link to the package's script: followed to the file it names)
    std::error_code ec;
    if (std::filesystem::is_regular_file(bin / program, ec)) return bin;
  }
  return std::nullopt;
}

namespace {

platform::ProgramCall tool_call_with_bin(const std::optional<std::filesystem::path>& node_bin,
                                         std::string program, std::vector<std::string> args) {
  platform::ProgramCall call;
  call.argv.push_back(std::move(program));
  for (std::string& a : args) call.argv.push_back(std::move(a));
  const char* parent = std::getenv("PATH");
  call.path = openclaw_child_path(node_bin, parent && is_valid_utf8(parent) ? parent : "");
  return call;
}

}  // namespace

platform::ProgramCall openclaw_tool_call(std::string program, std::vector<std::string> args) {
  return tool_call_with_bin(managed_node_bin(), std::move(program), std::move(args));
}

platform::ProgramCall openclaw_tool_call_in(const std::filesystem::path& node_bin, std::string program,
                                            std::vector<std::string> args) {
  return tool_call_with_bin(node_bin, std::move(program), std::move(args));
}

namespace {

// Whether a run with `env` over our environment is told to leave out the gateway's bundled
// plugins (any value counts).
bool leaves_out_bundled_plugins(const CliEnv& env) {
  for (const auto& [name, value] : env)
    if (name == kDisableBundledPluginsEnv) return value && !value->empty();
  return env_nonempty(kDisableBundledPluginsEnv).has_value();
}

// The whole run, on the calling thread. A run told to leave out the bundled plugins (the
// variable may come with our own environment) gets the private temp folder, as the gateway does:
// it would otherwise load whatever another account left in the shared one.
Result<platform::ProgramOutput> run_openclaw_here(std::vector<std::string> args, std::chrono::milliseconds time_limit,
                                                  const CliEnv& env) {
  std::string shown = "openclaw";
  for (const std::string& a : args) shown += " " + a;
  platform::ProgramCall call = openclaw_tool_call("openclaw", std::move(args));
  call.time_limit = time_limit;
  if (leaves_out_bundled_plugins(env)) {
    auto temp = private_temp_dir();
    if (!temp) return fail(CoreError::internal("`" + shown + "` not run: " + temp.error().display()));
    call.env.emplace_back("TMPDIR", temp->string());
  }
  for (const auto& variable : env) call.env.push_back(variable);
  auto run = platform::run_program(call);
  if (run) return std::move(*run);
  if (run.error().kind == platform::RunFailure::Kind::not_started)
    return fail(CoreError::internal("spawn `" + shown + "`: " + run.error().text));
  return fail(CoreError::internal("`" + shown + "` " + run.error().text));
}

}  // namespace

boost::asio::awaitable<Result<platform::ProgramOutput>> run_openclaw(std::vector<std::string> args,
                                                                      std::chrono::milliseconds time_limit, CliEnv env) {
  // A named task: g++ 12 destroys a temporary with captures inside a co_await expression twice.
  auto task = [args = std::move(args), time_limit, env = std::move(env)]() mutable {
    return run_openclaw_here(std::move(args), time_limit, env);
  };
  co_return co_await async::spawn_blocking(std::move(task), async::program_pool());
}

boost::asio::awaitable<Result<platform::ProgramOutput>> run_openclaw_writing_config(
    std::vector<std::string> args, std::chrono::milliseconds time_limit) {
  auto task = [args = std::move(args), time_limit]() mutable {
    { std::lock_guard ours_done(openclaw_config_mutex()); }
    return run_openclaw_here(std::move(args), time_limit, {});
  };
  co_return co_await async::spawn_blocking(std::move(task), async::program_pool());
}

std::optional<std::string> version_of(const Result<platform::ProgramOutput>& run) {
  if (!run || run->status != 0) return std::nullopt;
  std::string text(trim(utf8_lossy(run->out)));
  if (text.empty()) return std::nullopt;
  return text;
}

boost::asio::awaitable<std::optional<std::string>> openclaw_version() {
  std::vector<std::string> args{"--version"};  // (g++ 12 cannot take the list inside co_await)
  co_return version_of(co_await run_openclaw(std::move(args)));
}

boost::asio::awaitable<bool> openclaw_installed() { co_return (co_await openclaw_version()).has_value(); }

}  // namespace vel::gateway
