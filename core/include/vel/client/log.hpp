#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace vel::log {

inline constexpr const char* kDefaultFilter = "info,vel_core=debug,velmora_lib=debug";
inline constexpr const char* kFilterVariable = "VEL_LOG";

// A target filter: comma-separated directives, each a level ("info") or a target, "=" and a
// level ("vel_core=debug"). A target directive covers every target that starts with its text
// (plain prefix: "vel_core" covers "vel_core_commands::commands"); the longest matching one
// wins, then the bare level; a target nothing covers is off.
class Filter {
 public:
  // None when the text is not a filter.
  static std::optional<Filter> parse(std::string_view spec);
  // The filter of `VEL_LOG`, or the default when it is unset, not UTF-8 or malformed.
  static Filter from_env();
  static Filter default_filter();

  spdlog::level::level_enum level_for(std::string_view target) const;

 private:
  struct Directive {
    std::string target;
    spdlog::level::level_enum level;
  };
  std::optional<spdlog::level::level_enum> fallback_;
  std::vector<Directive> directives_;
};

// Where log lines go: the program logs to standard output; tools whose standard output
// carries data (vel-invoke) log to standard error.
enum class Output { Stdout, Stderr };

// Installs the filter and the output (coloured unless `color` is false).
// Loggers made before keep working and take the new filter.
void init(Filter filter, bool color, Output where = Output::Stdout);
// init from the environment: VEL_LOG and NO_COLOR (colour off when it is set and non-empty).
void init_from_env(Output where = Output::Stdout);

// The logger of a target such as "vel_core::user_settings". Messages put fields after the
// text as key=value: log::get("vel_core")->warn("… error={} path={}", e, p).
std::shared_ptr<spdlog::logger> get(std::string_view target);

// The core's own logger, "vel_core".
inline std::shared_ptr<spdlog::logger> core() { return get("vel_core"); }

// Adds a sink to every logger, present and future (tests capture with it); removed on destruction.
class ScopedSink {
 public:
  explicit ScopedSink(spdlog::sink_ptr sink);
  ~ScopedSink();
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;

 private:
  spdlog::sink_ptr sink_;
};

}  // namespace vel::log
