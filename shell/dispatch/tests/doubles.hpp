#pragma once

// Stand-ins the dispatch suites share: an event channel that drops everything, a window that
// records what the built-ins asked of it and an updater that answers as told.

#include <chrono>
#include <expected>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/commands/events.hpp"
#include "vel/dispatch/builtins.hpp"

namespace vel::dispatch::test {

class NoEvents : public commands::EventSink {
 public:
  VoidResult emit(std::string_view, nlohmann::ordered_json) override { return {}; }
};

// Records what the built-ins asked of the window and the desktop.
class RecordingPort : public BuiltinPort {
 public:
  bool focused = true;
  std::vector<std::string> calls;
  std::expected<void, std::string> open_result;

  bool window_is_focused() override { return focused; }
  bool window_is_visible() override { return true; }
  std::string window_title() override { return "Velmora"; }
  void request_attention(std::optional<Attention> kind) override {
    calls.push_back(!kind ? "attention off" : *kind == Attention::critical ? "attention critical" : "attention info");
  }
  std::expected<void, std::string> open_address(const std::string& address) override {
    calls.push_back("open " + address);
    return open_result;
  }
  void emit_to_page(const std::string& name, const std::string& payload_json) override {
    calls.push_back("emit " + name + " " + payload_json);
  }
};

// Answers as told and counts the installs it was asked for. A check waits for `gate` when one
// is set (at most 10 s).
class ScriptedUpdater : public UpdaterPort {
 public:
  updater::UpdateResult<std::optional<updater::Update>> check_result = std::nullopt;
  updater::UpdateResult<void> install_result;
  int installs = 0;
  std::shared_future<void> gate;

  updater::UpdateResult<std::optional<updater::Update>> check() override {
    if (gate.valid()) gate.wait_for(std::chrono::seconds(10));
    return check_result;
  }
  updater::UpdateResult<void> install_found() override {
    ++installs;
    return install_result;
  }
};

}  // namespace vel::dispatch::test
