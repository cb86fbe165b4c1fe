/*
 * Reads the harness's settings once at start-up and later lays them over the updater's options;
 * the automation flag gates both steps, so without it the options come back as they were passed
 * in.
 */
#include "app/test_hooks.hpp"

#include <algorithm>
#include <cstdlib>

namespace velmora {

TestHooks read_test_hooks(bool built, std::span<const std::string_view> args, const EnvLookup& env) {
  TestHooks hooks;
  // Returning here leaves env uncalled and each field at its default.
  if (!built || std::ranges::find(args, std::string_view("--automation")) == args.end()) return hooks;
  hooks.automation = true;
  hooks.updater_endpoint = env("VEL_TEST_UPDATER_ENDPOINT");
  hooks.updater_pubkey = env("VEL_TEST_UPDATER_PUBKEY");
  hooks.pick_files = env("VEL_TEST_PICK_FILES");
  return hooks;
}

std::optional<std::string> process_env(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

vel::updater::UpdaterOptions with_test_hooks(vel::updater::UpdaterOptions options, const TestHooks& hooks) {
  if (!hooks.automation) return options;
  // An unset variable keeps the build's own value.
  if (hooks.updater_endpoint) options.endpoint = *hooks.updater_endpoint;
  if (hooks.updater_pubkey) options.pubkey = *hooks.updater_pubkey;
  options.allow_loopback_http = true;
  return options;
}

}  // namespace velmora
