// The benchmark's side of the page gateway helper: it starts the helper, reads the URL it
// prints, switches its connect hold through a file and reads the streams it reports, one JSON
// line each on its output.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "page_gateway.hpp"
#include "vel/client/json.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/support.hpp"

namespace vel::bench {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A missing or non-numeric member counts as 0. vel::json is spelled out because plain json names
// nlohmann's type here.
double number_at(const json& j, std::string_view key) {
  const json* v = vel::json::member(j, key);
  return v && v->is_number() ? v->get<double>() : 0;
}

// The lines the helper printed that start with `prefix`, without it.
std::vector<std::string> lines_with(const std::string& output, std::string_view prefix) {
  std::vector<std::string> out;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
  return out;
}

}  // namespace

std::optional<Streamed> Streamed::from_json(const json& j) {
  // Only "deltas" is required; the other figures fall back to 0. Text that did not parse is no
  // object either, so it ends here too.
  if (!j.is_object() || !vel::json::member(j, "deltas")) return std::nullopt;
  return Streamed{.deltas = static_cast<std::size_t>(number_at(j, "deltas")),
                  .bytes = static_cast<std::size_t>(number_at(j, "bytes")),
                  .began_ms = number_at(j, "began_ms"),
                  .final_ms = number_at(j, "final_ms"),
                  .late_max_ms = number_at(j, "late_max_ms")};
}

PageGatewayPeer::PageGatewayPeer(const std::filesystem::path& scratch, StreamPlan plan)
    : hold_file_(scratch / "hold-ms") {
  std::filesystem::create_directories(scratch);
  // std::to_string writes a rate of 50 as "50.000000", which the helper's from_chars reads back;
  // decimals past the sixth are lost. The constructor writes no hold file itself.
  child_ = std::make_unique<testing::WatchedChild>(
      testing::ChildSpec{.program = VEL_PAGE_GATEWAY_PROGRAM,
                         .args = {"--deltas=" + std::to_string(plan.deltas),
                                  "--rate=" + std::to_string(plan.per_second), "--hold-file=" + hold_file_.string()},
                         .env = testing::inherited_env()},
      scratch);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The output is looked at before the deadline and the process, so a URL already printed is taken
  // even if time has just run out. Without one, a helper that has ended fails at once instead of
  // after the full 10 s.
  while (url_.empty()) {
    const auto urls = lines_with(child_->output(), "url ");
    if (!urls.empty()) {
      url_ = urls.front();
    } else if (std::chrono::steady_clock::now() >= deadline || child_->process().poll()) {
      throw std::runtime_error("the page gateway helper did not start; its output:\n" + child_->output());
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
}

// Defined here because the header only forward-declares WatchedChild, and unique_ptr needs the
// complete type to delete it.
PageGatewayPeer::~PageGatewayPeer() = default;

void PageGatewayPeer::hold_connects(std::chrono::milliseconds delay) {
  // The helper need not be restarted: it reads this file at every connect, and a written 0 means
  // no delay.
  testing::write_file(hold_file_, std::to_string(delay.count()));
}

std::optional<Streamed> PageGatewayPeer::wait_stream(std::size_t nth, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto lines = lines_with(child_->output(), "streamed ");
    // The n-th line stands for the n-th run to finish since the helper started, so nth = 2 needs
    // two lines and reads lines[1]. Parsing with exceptions off turns a malformed line into an
    // empty result. As this comes before the deadline check, a limit of 0 still looks once.
    if (lines.size() >= nth) return Streamed::from_json(json::parse(lines[nth - 1], nullptr, false));
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace vel::bench
