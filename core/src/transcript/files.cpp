// The gateway's session files: paths, the per-folder lock, transcript lines, the index.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "file_io.hpp"
#include "vel/client/files.hpp"
#include "vel/client/json.hpp"
#include "vel/client/text.hpp"
#include "vel/client/time.hpp"
#include "vel/client/uuid.hpp"
#include "vel/transcript/files.hpp"

namespace vel::transcript {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr std::size_t kMaxPathSegmentBytes = 128;
// How often a fresh line id is drawn again when it is already taken.
constexpr int kLineIdDraws = 16;

bool is_segment_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

// Accepts 1 to 128 bytes of ASCII letters, digits, '-', '.' and '_'. There is no separator in that
// set and "." and ".." are refused, so an accepted text names exactly one folder level; "a..b"
// passes.
bool is_safe_path_segment(std::string_view text) {
  if (text.empty() || text.size() > kMaxPathSegmentBytes || text == "." || text == "..") return false;
  return std::ranges::all_of(text, is_segment_char);
}

// The id goes into the path unchecked. session_target passes an agent id through
// is_safe_path_segment first, and other callers need the same, because an absolute path on the
// right of '/' would replace state_dir.
fs::path agent_sessions_dir(const fs::path& state_dir, std::string_view agent_id) {
  return state_dir / "agents" / std::string(agent_id) / "sessions";
}

fs::path agent_workspace_dir(const fs::path& state_dir, std::string_view agent_id) {
  if (agent_id == "main") return state_dir / "workspace/main";
  return state_dir / fmt::format("workspace-{}", agent_id);
}

// The returned reference stays valid because entries are never erased and each mutex sits behind
// its own pointer, so growth of the map does not move it. It orders threads of this process only,
// and a thread must not lock it twice.
std::mutex& sessions_dir_mutex(const fs::path& sessions_dir) {
  // One mutex per folder for the life of the process: there is one folder per agent, so the
  // map stays small. Leaked on purpose, so blocking-pool threads still running at exit never
  // meet a destroyed map.
  static auto* registry_mutex = new std::mutex;
  static auto* locks = new std::map<std::string, std::unique_ptr<std::mutex>>;
  std::error_code ec;
  // Resolving links and dots first makes two spellings of one folder share a mutex. If that fails,
  // the absolute path tidied as text is the key.
  fs::path key = fs::weakly_canonical(sessions_dir, ec);
  if (ec) key = fs::absolute(sessions_dir, ec).lexically_normal();
  // Guards only the lookup; it is released on return, before the caller locks the folder's own
  // mutex.
  std::lock_guard guard(*registry_mutex);
  auto& slot = (*locks)[key.string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// For example 1'700'000'000'123 gives "2023-11-14T22:13:20.123Z". Times outside the range are
// clamped to its ends.
std::string utc_timestamp(std::int64_t unix_ms) {
  using namespace std::chrono;
  // Years 0000 to 9999: four digits, as the format wants.
  constexpr std::int64_t kMin = -62'167'219'200'000;  // 0000-01-01T00:00:00.000Z
  constexpr std::int64_t kMax = 253'402'300'799'999;  // 9999-12-31T23:59:59.999Z
  const sys_time<milliseconds> t{milliseconds{std::clamp(unix_ms, kMin, kMax)}};
  // Flooring, unlike truncation, keeps the time of day positive before 1970: -1 becomes
  // 1969-12-31T23:59:59.999Z.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

// The first eight characters that are not dashes, with A to F lowered: "3F2A91BC-04D1-..." gives
// "3f2a91bc". A shorter input gives a shorter id.
std::string line_id_from_uuid(std::string_view uuid) {
  std::string id;
  for (char c : uuid) {
    if (id.size() == 8) break;
    if (c == '-') continue;
    id += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return id;
}

// Reads until end of file, so the size need not be known beforehand; an empty file gives an empty
// string, not an error.
std::expected<std::string, std::string> read_whole_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  std::string bytes;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      return std::unexpected(os_error_text(err));
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string fresh_line_id(const TranscriptSources& sources, const std::set<std::string>& taken) {
  std::string id = line_id_from_uuid(sources.uuid());
  // Sixteen draws at most, counting the first. The last one is returned as it is, so a source that
  // repeats itself cannot loop forever.
  for (int i = 1; i < kLineIdDraws && taken.contains(id); ++i) id = line_id_from_uuid(sources.uuid());
  return id;
}

// The top-level key wins; one that is missing or not a string falls through to the nested object.
// The key is returned untrimmed, and an empty string still counts as present.
std::optional<std::string> message_idempotency_key(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  if (auto it = message.find("idempotencyKey"); it != message.end() && it->is_string())
    return it->get<std::string>();
  if (auto meta = message.find("__openclaw"); meta != message.end() && meta->is_object())
    if (auto it = meta->find("idempotencyKey"); it != meta->end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

// Handles both shapes of content, a plain string and an array of parts. Parts are joined with
// nothing between them and chosen by having a string "text", whatever their type: "a", an image
// without text, then "b" gives "ab".
std::string message_content_text(const Json& message) {
  if (!message.is_object()) return {};
  auto it = message.find("content");
  if (it == message.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  std::string text;
  if (it->is_array())
    for (const auto& part : *it)
      if (part.is_object())
        if (auto t = part.find("text"); t != part.end() && t->is_string()) text += t->get_ref<const std::string&>();
  return text;
}

// An unset function falls back to the real clock or generator. The vel:: prefix is needed because
// the member now_ms hides the free function.
std::int64_t TranscriptSources::now() const { return now_ms ? now_ms() : vel::now_ms(); }
std::string TranscriptSources::uuid() const { return new_uuid ? new_uuid() : new_uuid_v4(); }

// Writes one JSON object per line: a session header, then the user and assistant messages that are
// not blank, each naming the line before it as parent. Message order is kept as given. With no
// such messages the result is the header alone, stamped with now_ms.
Result<std::string> render_transcript(std::string_view session_id, const fs::path& cwd,
                                      const std::vector<TranscriptMessage>& messages, std::int64_t now_ms,
                                      const TranscriptSources& sources) {
  std::vector<const TranscriptMessage*> kept;
  for (const auto& m : messages)
    if ((m.role == "user" || m.role == "assistant") && !trim(m.content).empty()) kept.push_back(&m);

  const std::int64_t header_ms = kept.empty() ? now_ms : kept.front()->created_at_ms.value_or(now_ms);
  std::vector<Json> lines;
  lines.push_back(Json{{"cwd", cwd.string()},
                       {"id", session_id},
                       {"timestamp", utc_timestamp(header_ms)},
                       {"type", "session"},
                       {"version", 3}});
  std::set<std::string> taken;
  // The first message has a null parent: three messages with ids a, b and c get parents null, a
  // and b.
  Json parent = nullptr;
  for (const TranscriptMessage* m : kept) {
    const std::int64_t at = m->created_at_ms.value_or(now_ms);
    Json message = Json::object();
    if (m->role == "user") {
      message["__openclaw"] = Json{{"senderIsOwner", true}};
      message["content"] = m->content;
    } else {
      message["content"] = Json::array({Json{{"text", m->content}, {"type", "text"}}});
    }
    if (auto key = non_empty_trimmed(m->idempotency_key)) message["idempotencyKey"] = *key;
    message["role"] = m->role;
    message["timestamp"] = at;
    std::string id = fresh_line_id(sources, taken);
    taken.insert(id);
    lines.push_back(Json{{"id", id}, {"message", std::move(message)}, {"parentId", parent},
                         {"timestamp", utc_timestamp(at)}, {"type", "message"}});
    parent = std::move(id);
  }

  std::string text;
  for (const auto& line : lines) {
    auto dumped = vel::json::dump(line);
    // One line that cannot be serialised fails the whole render, so no partial transcript is
    // returned.
    if (!dumped) return fail(json_error_to_core(dumped.error()));
    text += *dumped;
    text += '\n';
  }
  return text;
}

// A missing, unreadable or malformed index reads as an empty object, so a first session needs no
// special case.
Json read_session_index(const fs::path& index_path) {
  auto bytes = read_whole_file(index_path);
  if (!bytes) return Json::object();
  Json index = Json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (!index.is_object()) return Json::object();
  return index;
}

// Fields of the entry not set here are kept. The caller holds the folder's mutex from reading the
// index until this returns, and writes the transcript first so the index does not name a file that
// is not there yet. On failure `index` is already changed in memory and should be dropped.
VoidResult update_session_entry(Json& index, std::string_view entry_key, Json entry, std::string_view session_id,
                                const fs::path& transcript, const std::vector<std::string>& family,
                                const fs::path& index_path, std::int64_t now_ms) {
  if (!entry.is_object()) entry = Json::object();
  entry["sessionId"] = session_id;
  entry["sessionFile"] = transcript.string();
  entry["updatedAt"] = now_ms;
  entry["lastInteractionAt"] = now_ms;
  Json ids = Json::array();
  for (const auto& id : family) ids.push_back(id);
  // The family keeps its order and gains the current id only if absent: [a, b] with session c
  // becomes [a, b, c].
  if (std::ranges::find(family, session_id) == family.end()) ids.push_back(session_id);
  entry["usageFamilySessionIds"] = std::move(ids);
  // An entry that already has an origin keeps its own chatType and lastChannel as well.
  if (!entry.contains("origin")) {
    entry["origin"] = Json{{"provider", "webchat"}, {"surface", "webchat"}, {"chatType", "direct"}};
    entry["chatType"] = "direct";
    entry["lastChannel"] = "webchat";
  }
  index[std::string(entry_key)] = std::move(entry);
  auto text = vel::json::dump(index, 2);
  if (!text) return fail(json_error_to_core(text.error()));
  return replace_file_via_tmp(index_path, *text);
}

// The folder must already exist; rehydrate_transcript creates it before it takes the lock.
VoidResult replace_file_via_tmp(const fs::path& target, std::string_view bytes) {
  return write_file_atomic(target, bytes, {.new_file_mode = 0600, .create_parent = false});
}

}  // namespace vel::transcript
