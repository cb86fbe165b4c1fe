/*
 * Keeps one process-wide registry of named spdlog loggers, together with the filter that sets
 * their levels and the sinks they write to. get creates a logger on first request and caches it;
 * init and ScopedSink change the shared filter or sinks and then reapply them to the cached
 * loggers, so loggers handed out earlier follow the change. Registry state is touched under its
 * mutex. Filters come from a comma-separated text of levels and target=level pairs.
 */
#include "vel/client/log.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "vel/client/text.hpp"

namespace vel::log {
namespace {

std::optional<spdlog::level::level_enum> parse_level(std::string_view s) {
  auto l = ascii_lower(s);
  if (l == "trace") return spdlog::level::trace;
  if (l == "debug") return spdlog::level::debug;
  if (l == "info") return spdlog::level::info;
  if (l == "warn") return spdlog::level::warn;
  if (l == "error") return spdlog::level::err;
  if (l == "off") return spdlog::level::off;
  return std::nullopt;
}

constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %n: %v";

struct Registry {
  std::mutex mu;
  Filter filter = Filter::default_filter();
  spdlog::sink_ptr out;
  std::vector<spdlog::sink_ptr> extra;
  // The transparent comparator lets get look up a string_view without building a string.
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;

  Registry() { out = make_out(color_from_env(), Output::Stdout); }

  static bool color_from_env() {
    const char* no_color = std::getenv("NO_COLOR");
    // Colour is switched off only by a non-empty, valid UTF-8 NO_COLOR; an empty value leaves it
    // on.
    return !(no_color && *no_color && is_valid_utf8(no_color));
  }

  static spdlog::sink_ptr make_out(bool color, Output where) {
    spdlog::sink_ptr s;
    bool err = where == Output::Stderr;
    if (color && err)
      s = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::always);
    else if (color)
      s = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::always);
    else if (err)
      s = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    else
      s = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    s->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
    return s;
  }

  // Rebuilds the sink list of every logger; callers hold `mu`.
  void refresh(spdlog::logger& l) {
    auto& sinks = l.sinks();
    sinks.clear();
    sinks.push_back(out);
    sinks.insert(sinks.end(), extra.begin(), extra.end());
    // The level depends on the logger's own name, so it must be recomputed whenever the filter
    // changes.
    l.set_level(filter.level_for(l.name()));
  }
  void refresh_all() {
    for (auto& [_, l] : loggers) refresh(*l);
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

// For "info,vel_core=debug" the fallback becomes info and one directive is stored for vel_core.
// One malformed part rejects the whole text, while empty parts are skipped. Empty text gives a
// filter with no rules, which level_for treats as off.
std::optional<Filter> Filter::parse(std::string_view spec) {
  Filter f;
  std::size_t pos = 0;
  while (pos <= spec.size()) {
    auto comma = spec.find(',', pos);
    auto part = trim(spec.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    // Moving past size() ends the loop after the last part; a trailing comma gives one more, empty
    // part.
    pos = comma == std::string_view::npos ? spec.size() + 1 : comma + 1;
    if (part.empty()) continue;
    auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      // Level names win over target names, so a bare "debug" sets the fallback, and a later bare
      // level replaces an earlier one.
      if (auto lvl = parse_level(part)) {
        f.fallback_ = *lvl;
        continue;
      }
      // A bare target name enables everything for that target.
      if (part.find_first_of(" \t=") != std::string_view::npos) return std::nullopt;
      f.directives_.push_back({std::string(part), spdlog::level::trace});
      continue;
    }
    auto target = trim(part.substr(0, eq));
    auto lvl = parse_level(trim(part.substr(eq + 1)));
    if (target.empty() || !lvl || target.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    f.directives_.push_back({std::string(target), *lvl});
  }
  return f;
}

// Dereferenced unchecked, so kDefaultFilter must be text that parse accepts.
Filter Filter::default_filter() { return *parse(kDefaultFilter); }

Filter Filter::from_env() {
  const char* v = std::getenv(kFilterVariable);
  if (!v || !is_valid_utf8(v)) return default_filter();
  if (auto f = parse(v)) return *f;
  return default_filter();
}

// The longest matching prefix wins, and among equal lengths the later directive. With vel=info and
// vel_core=debug, the target vel_core::user_settings logs at debug. Matching is by plain
// characters, not by "::" segments.
spdlog::level::level_enum Filter::level_for(std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_)
    if (target.starts_with(d.target) && (!best || d.target.size() >= best->target.size())) best = &d;
  if (best) return best->level;
  return fallback_.value_or(spdlog::level::off);
}

void init(Filter filter, bool color, Output where) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.filter = std::move(filter);
  r.out = Registry::make_out(color, where);
  r.refresh_all();
}

void init_from_env(Output where) { init(Filter::from_env(), Registry::color_from_env(), where); }

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  auto l = std::make_shared<spdlog::logger>(std::string(target));
  // Sinks and level are set before the logger is stored or returned, so callers get it fully
  // configured.
  r.refresh(*l);
  l->flush_on(spdlog::level::warn);
  r.loggers.emplace(std::string(target), l);
  return l;
}

// The extra sink receives output from existing and future loggers until this object is destroyed.
ScopedSink::ScopedSink(spdlog::sink_ptr sink) : sink_(std::move(sink)) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.extra.push_back(sink_);
  r.refresh_all();
}

ScopedSink::~ScopedSink() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  std::erase(r.extra, sink_);
  r.refresh_all();
}

}  // namespace vel::log
