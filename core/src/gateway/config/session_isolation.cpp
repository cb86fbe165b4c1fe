/*
 * Checks a config document for a set of session and reload settings, puts them in place, and
 * removes legacy keys from DingTalk channels. The check and the change share the same predicates,
 * so that what one writes the other accepts. All of it works on the document in memory; the
 * editing functions return whether they changed anything, and saving is left to the caller.
 */
#include "vel/gateway/config/session_isolation.hpp"

#include <string>
#include <vector>

#include "json_members.hpp"

namespace vel::gateway {
namespace {

using Json = nlohmann::json;
using detail::as_integer;
using detail::member;
using detail::object_member;

bool has_permanent_minutes(const Json& reset) {
  auto minutes = as_integer(member(reset, "idleMinutes"));
  return minutes && *minutes >= kPermanentIdleMinutes;
}

// A missing value or one that is no integer is not zero, so the setting has to be written out.
bool is_integer_zero(const Json* v) {
  auto i = as_integer(v);
  return i && *i == 0;
}

// An entry of resetByChannel that would reset sessions too soon: a daily reset, or an idle
// reset with short or missing minutes. Other modes, and entries without one, pass.
bool is_short_channel_reset(const Json& entry) {
  if (!entry.is_object()) return false;
  const Json* mode = member(entry, "mode");
  // A daily reset is too soon whatever idle minutes stand beside it.
  if (detail::is_string(mode, "daily")) return true;
  return detail::is_string(mode, "idle") && !has_permanent_minutes(entry);
}

std::size_t erase_legacy_keys(Json& object) {
  std::size_t removed = 0;
  for (auto key : kDingtalkLegacyKeys) removed += object.erase(std::string(key));
  return removed;
}

}  // namespace

// Only the presence of a name counts, under `channels` or `plugins.entries`; its value is not
// looked at.
bool has_dingtalk_channel(const Json& config) {
  const Json* channels = object_member(config, "channels");
  const Json* plugins = object_member(config, "plugins");
  const Json* entries = plugins ? object_member(*plugins, "entries") : nullptr;
  for (auto name : kDingtalkChannelNames) {
    if ((channels && channels->contains(name)) || (entries && entries->contains(name))) return true;
  }
  return false;
}

bool is_permanent_idle_reset(const Json& reset) {
  return reset.is_object() && detail::is_string(member(reset, "mode"), "idle") && has_permanent_minutes(reset);
}

bool session_isolation_in_place(const Json& config) {
  const Json* session = object_member(config, "session");
  if (!session || !detail::is_string(member(*session, "dmScope"), kPerChannelPeerScope)) return false;

  const Json* gateway = object_member(config, "gateway");
  const Json* reload = gateway ? object_member(*gateway, "reload") : nullptr;
  if (!reload || !is_integer_zero(member(*reload, "deferralTimeoutMs"))) return false;

  const Json* reset = member(*session, "reset");
  if (!reset || !is_permanent_idle_reset(*reset)) return false;

  // Unlike `reset`, which must be there, resetByChannel may be missing; one short entry is enough
  // to fail.
  if (const Json* by_channel = object_member(*session, "resetByChannel")) {
    for (const auto& entry : *by_channel)
      if (is_short_channel_reset(entry)) return false;
  }
  return true;
}

// Each step tests before it writes, so that values already in order are left as they are.
bool apply_session_isolation(Json& config) {
  if (!config.is_object()) return false;
  bool changed = false;

  Json& session = detail::ensure_object_member(config, "session", changed);
  if (!detail::is_string(member(session, "dmScope"), kPerChannelPeerScope)) {
    session["dmScope"] = kPerChannelPeerScope;
    changed = true;
  }

  const Json* reset = member(session, "reset");
  if (!reset || !is_permanent_idle_reset(*reset)) {
    // Starts from a copy, so other members of an existing reset survive; a value that is no object
    // is replaced.
    Json fixed = reset && reset->is_object() ? *reset : Json::object();
    fixed["mode"] = "idle";
    // Longer minutes are kept: a daily reset that already has enough of them changes only its
    // mode.
    if (!has_permanent_minutes(fixed)) fixed["idleMinutes"] = kPermanentIdleMinutes;
    session["reset"] = std::move(fixed);
    changed = true;
  }

  auto by_channel = session.find("resetByChannel");
  // Only existing entries are mended; the member is never created.
  if (by_channel != session.end() && by_channel->is_object()) {
    for (auto& entry : *by_channel) {
      if (!is_short_channel_reset(entry)) continue;
      if (detail::is_string(member(entry, "mode"), "daily")) entry["mode"] = "idle";
      // Set for a daily entry even when it had longer minutes, unlike in the session's own reset
      // above.
      entry["idleMinutes"] = kPermanentIdleMinutes;
      changed = true;
    }
  }

  Json& gateway = detail::ensure_object_member(config, "gateway", changed);
  Json& reload = detail::ensure_object_member(gateway, "reload", changed);
  if (!is_integer_zero(member(reload, "deferralTimeoutMs"))) {
    reload["deferralTimeoutMs"] = 0;
    changed = true;
  }
  return changed;
}

bool strip_dingtalk_legacy_keys(Json& config) {
  if (!config.is_object()) return false;
  auto channels = config.find("channels");
  if (channels == config.end() || !channels->is_object()) return false;

  std::size_t removed = 0;
  for (auto name : kDingtalkChannelNames) {
    auto channel = channels->find(name);
    if (channel == channels->end() || !channel->is_object()) continue;
    // Legacy keys can sit on the channel itself and on each of its accounts, so both levels are
    // cleared.
    removed += erase_legacy_keys(*channel);
    auto accounts = channel->find("accounts");
    if (accounts == channel->end() || !accounts->is_object()) continue;
    for (auto& account : *accounts)
      if (account.is_object()) removed += erase_legacy_keys(account);
  }
  return removed > 0;
}

}  // namespace vel::gateway
