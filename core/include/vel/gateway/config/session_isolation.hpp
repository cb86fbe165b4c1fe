#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

// The settings of openclaw.json that give every chat peer of every channel a session of its
// own and keep those sessions for good: direct-message scope per channel and peer, an idle
// reset after ten years instead of a daily one, and config reloads that do not wait for
// running work. Also the DingTalk checks that go with them. All pure edits of a document.
namespace vel::gateway {

inline constexpr std::string_view kPerChannelPeerScope = "per-channel-peer";
// Ten years of minutes: the idle time after which a session would be reset.
inline constexpr std::int64_t kPermanentIdleMinutes = 5'256'000;
inline constexpr std::array<std::string_view, 2> kDingtalkChannelNames = {"dingtalk", "dingtalk-connector"};
// Keys older DingTalk plugin versions wrote and current ones refuse.
inline constexpr std::array<std::string_view, 3> kDingtalkLegacyKeys = {"enableAICard", "requireMention",
                                                                         "robotCode"};

// True when `channels` or `plugins.entries` has a member named like a DingTalk channel.
bool has_dingtalk_channel(const nlohmann::json& config);

// True when `reset` is an object with mode "idle" and an integer idleMinutes of at least
// kPermanentIdleMinutes.
bool is_permanent_idle_reset(const nlohmann::json& reset);

// True when session.dmScope is the per-channel-peer scope, gateway.reload.deferralTimeoutMs
// is the integer 0 (not 0.0, not "0"), session.reset is a permanent idle reset, and no object
// entry of session.resetByChannel is a daily reset or an idle reset with fewer minutes.
bool session_isolation_in_place(const nlohmann::json& config);

// Makes session_isolation_in_place true, keeping every other key. Returns whether anything
// changed; a document that is not an object is left alone (false).
bool apply_session_isolation(nlohmann::json& config);

// Removes the legacy keys from channels.dingtalk, channels.dingtalk-connector and every
// object under their `accounts`. Returns whether a key was removed.
bool strip_dingtalk_legacy_keys(nlohmann::json& config);

}  // namespace vel::gateway
