// Rebuilding a session's transcript from the stored conversation (blocking file work).
//
// The gateway can lose a conversation's context: a reset sets the transcript aside and starts
// an empty one, a reinstall starts from no files at all. Before a send we make sure the
// session's transcript holds the user messages we have stored, preferring what the gateway
// itself wrote (the current transcript, or one of the same session family) over a transcript
// written by us, which has no tool calls or reasoning in it.

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "file_io.hpp"
#include "vel/client/agent_id.hpp"
#include "vel/client/error.hpp"
#include "vel/client/files.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/transcript/fingerprints.hpp"
#include "vel/transcript/rehydrate.hpp"
#include "vel/transcript/session_target.hpp"

namespace vel::transcript {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kRehydrateLogTarget = "vel_core::transcript_rehydrate";
constexpr std::string_view kResetMarker = ".jsonl.reset.";

std::optional<std::string> string_member(const Json& entry, const char* name) {
  if (auto it = entry.find(name); it != entry.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

fs::path current_transcript_path(const fs::path& dir, const Json& entry) {
  if (auto file = string_member(entry, "sessionFile")) {
    const std::string_view t = trim(*file);
    if (!t.empty()) {
      fs::path p{std::string(t)};
      return p.is_absolute() ? p : dir / p;
    }
  }
  return dir / (string_member(entry, "sessionId").value_or("session") + ".jsonl");
}

// The ids of the session's earlier sessions, then its own, then the one the store remembers.
std::vector<std::string> family_of(const Json& entry, const std::optional<std::string>& stored_id) {
  std::vector<std::string> family;
  if (auto it = entry.find("usageFamilySessionIds"); it != entry.end() && it->is_array())
    for (const auto& id : *it)
      if (id.is_string()) family.push_back(id.get<std::string>());
  auto add = [&](const std::optional<std::string>& id) {
    if (id && std::ranges::find(family, *id) == family.end()) family.push_back(*id);
  };
  add(string_member(entry, "sessionId"));
  add(stored_id);
  return family;
}

bool shares_any(const Fingerprints& a, const Fingerprints& b) {
  return std::ranges::any_of(a, [&](const std::string& f) { return b.contains(f); });
}

// A transcript's file name: "<id>.jsonl" or "<id>.jsonl.reset.<suffix>". Gives the session id.
std::optional<std::string> transcript_session_id(const std::string& name) {
  const bool reset = name.find(kResetMarker) != std::string::npos;
  const bool live = name.ends_with(".jsonl") && name.find(".jsonl.") == std::string::npos;
  if (!reset && !live) return std::nullopt;
  return name.substr(0, name.find('.'));
}

struct Candidate {
  std::string session_id;
  fs::path path;
  bool reset = false;
};

// The newest transcript of the family that holds the wanted message (ties: the one listed later).
std::optional<Candidate> newest_family_transcript(const fs::path& dir, const std::vector<std::string>& family,
                                                  const Fingerprints& wanted) {
  std::set<std::string> ids;
  for (const auto& id : family)
    if (auto n = normalize_agent_id(id)) ids.insert(*n);

  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::optional<Candidate> best;
  fs::file_time_type best_time{};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    auto id = transcript_session_id(name);
    if (!id || !ids.contains(*id)) continue;
    if (!shares_any(transcript_fingerprints(it->path()), wanted)) continue;
    std::error_code tec;
    const auto written = fs::last_write_time(it->path(), tec);
    if (tec) continue;
    if (!best || written >= best_time) {
      best = Candidate{*id, it->path(), name.find(kResetMarker) != std::string::npos};
      best_time = written;
    }
  }
  return best;
}

}  // namespace

std::optional<std::string> rehydrate_transcript(const fs::path& state_dir, std::string_view session_key,
                                                const std::vector<TranscriptMessage>& messages,
                                                std::optional<std::string_view> stored_session_id,
                                                const TranscriptSources& sources) {
  std::vector<const TranscriptMessage*> users;
  for (const auto& m : messages)
    if (m.role == "user" && !trim(m.content).empty()) users.push_back(&m);
  if (users.empty()) return std::nullopt;  // nothing to bring back: touch no file

  const std::optional<std::string> stored_id = normalize_agent_id(stored_session_id);
  auto target = session_target(session_key);
  if (!target) return std::nullopt;

  const fs::path dir = agent_sessions_dir(state_dir, target->agent);
  if (std::error_code ec; fs::create_directories(dir, ec), ec) {
    log::get(kRehydrateLogTarget)->debug(
        "transcript rehydrate: sessions dir error={}",
        CoreError::internal(fmt::format("create {}: {}", dir.string(), os_error_text(ec))).display());
    return std::nullopt;
  }
  // Our other writers of this folder wait until the index and transcript agree again.
  std::lock_guard folder_lock(sessions_dir_mutex(dir));

  const fs::path index_path = dir / kSessionIndexName;
  Json index = read_session_index(index_path);
  const std::string entry_key = find_index_key(index, *target).value_or(target->candidate_keys.front());
  Json entry = Json::object();
  if (auto it = index.find(entry_key); it != index.end() && it->is_object()) entry = *it;

  const fs::path current = current_transcript_path(dir, entry);
  const Fingerprints present = transcript_fingerprints(current);
  const TranscriptMessage* first_missing = nullptr;
  for (const TranscriptMessage* m : users)
    if (!shares_any(message_fingerprints(*m), present)) {
      first_missing = m;
      break;
    }
  auto known_id = [&]() -> std::optional<std::string> {
    if (auto id = normalize_agent_id(string_member(entry, "sessionId"))) return id;
    return stored_id;
  };
  if (!first_missing) return known_id();

  const std::vector<std::string> family = family_of(entry, stored_id);
  if (const Fingerprints wanted = message_fingerprints(*first_missing); !wanted.empty()) {
    if (auto found = newest_family_transcript(dir, family, wanted)) {
      const fs::path restored = dir / (found->session_id + ".jsonl");
      if (found->reset) {
        auto bytes = read_whole_file(found->path);
        if (!bytes || !replace_file_via_tmp(restored, *bytes)) return std::nullopt;
      }
      if (!update_session_entry(index, entry_key, entry, found->session_id, restored, family, index_path,
                                sources.now()))
        return std::nullopt;
      return found->session_id;
    }
  }

  // A transcript with user messages of its own is the gateway's conversation, not ours to
  // overwrite.
  if (!present.empty()) return known_id();

  std::optional<std::string> id = known_id();
  const std::string session_id = id ? *id : sources.uuid();
  const fs::path path = dir / (session_id + ".jsonl");
  const std::int64_t now = sources.now();
  auto text = render_transcript(session_id, agent_workspace_dir(state_dir, target->agent), messages, now, sources);
  if (!text || !replace_file_via_tmp(path, *text)) return std::nullopt;
  if (!update_session_entry(index, entry_key, entry, session_id, path, family, index_path, now)) return std::nullopt;
  return session_id;
}

}  // namespace vel::transcript
