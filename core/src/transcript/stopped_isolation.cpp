// Cutting a stopped reply out of the session transcript with one appended `leaf` entry.
//
// We only ever append, and only after checking that the file we append to is a transcript
// inside the gateway's state directory: the index entry's sessionFile is the gateway's word,
// and a path taken from a file must not make us write anywhere else.

#include "vel/transcript/stopped_isolation.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "file_io.hpp"
#include "vel/client/files.hpp"
#include "vel/client/json.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/transcript/files.hpp"
#include "vel/transcript/session_target.hpp"

namespace vel::transcript {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kStoppedLogTarget = "vel_core::stopped_context";
constexpr std::size_t kMaxRunKeyBytes = 256;

CoreError failure(std::string_view reason) {
  return CoreError::internal(fmt::format("cannot isolate stopped response: {}", reason));
}

// The transcript the index names for the session (not yet checked to be inside the state dir).
Result<fs::path> indexed_transcript(const fs::path& dir, const SessionTarget& target) {
  const fs::path index_path = dir / kSessionIndexName;
  auto bytes = read_whole_file(index_path);
  if (!bytes) return fail(failure(fmt::format("read {}: {}", index_path.string(), bytes.error())));
  Json index;
  try {
    index = Json::parse(*bytes);
  } catch (const Json::exception& e) {
    return fail(json_error_to_core(json::JsonError{json::without_prefix(e.what())}));
  }
  if (!index.is_object()) return fail(failure("sessions.json is not an object"));

  const auto entry_key = find_index_key(index, target);
  if (!entry_key) return fail(failure("gateway session was not found"));
  const Json* entry = &index.at(*entry_key);

  if (entry->is_object())
    if (auto file = entry->find("sessionFile"); file != entry->end() && file->is_string()) {
      const std::string_view t = trim(file->get_ref<const std::string&>());
      if (!t.empty()) {
        fs::path p{std::string(t)};
        return p.is_absolute() ? p : dir / p;
      }
    }
  const Json* id = nullptr;
  if (entry->is_object())
    if (auto it = entry->find("sessionId"); it != entry->end() && it->is_string()) id = &*it;
  if (!id) return fail(failure("gateway session has no session id"));
  const auto& session_id = id->get_ref<const std::string&>();
  if (!is_safe_path_segment(session_id)) return fail(failure("unsafe gateway session id"));
  return dir / (session_id + ".jsonl");
}

// True when `inner` lies under `outer`, compared component by component ("/a/bc" is not under "/a/b").
bool is_inside(const fs::path& inner, const fs::path& outer) {
  auto [o, i] = std::ranges::mismatch(outer, inner);
  return o == outer.end() && i != inner.end();
}

// The transcript's canonical path, waiting a little for a file the gateway has yet to create;
// none when it still does not exist after the wait.
Result<std::optional<fs::path>> resolved_transcript(const fs::path& state_dir, const fs::path& transcript,
                                                    const IsolationOptions& options) {
  std::error_code ec;
  const fs::path root = fs::canonical(state_dir, ec);
  if (ec) return fail(failure(fmt::format("resolve {}: {}", state_dir.string(), os_error_text(ec))));
  fs::path resolved;
  for (int attempt = 1;; ++attempt) {
    resolved = fs::canonical(transcript, ec);
    if (!ec) break;
    if (ec != std::errc::no_such_file_or_directory)
      return fail(failure(fmt::format("resolve {}: {}", transcript.string(), os_error_text(ec))));
    if (attempt >= options.resolve_attempts) return std::optional<fs::path>{};
    std::this_thread::sleep_for(options.retry_interval);
  }
  if (!is_inside(resolved, root) || resolved.extension() != ".jsonl")
    return fail(failure("session transcript is outside the managed state directory"));
  return std::optional<fs::path>{std::move(resolved)};
}

bool is_type(const Json& entry, std::string_view type) {
  auto it = entry.find("type");
  return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

// A `message` entry with that role; gives its message object.
const Json* message_with_role(const Json& entry, std::string_view role) {
  if (!is_type(entry, "message")) return nullptr;
  auto m = entry.find("message");
  if (m == entry.end() || !m->is_object()) return nullptr;
  auto r = m->find("role");
  if (r == m->end() || !r->is_string() || r->get_ref<const std::string&>() != role) return nullptr;
  return &*m;
}

bool is_user_message(const Json& entry) { return message_with_role(entry, "user") != nullptr; }

// One reading of the transcript. A last line that is not JSON yet and has no line feed after
// it is being written right now: it is left out and `torn` says so.
struct Reading {
  std::vector<Json> entries;
  std::optional<std::string> torn;  // the parse failure of that unfinished last line
};

Result<Reading> read_transcript(const fs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(failure(fmt::format("read {}: {}", path.string(), bytes.error())));
  Reading out;
  std::string_view rest = *bytes;
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (trim(line).empty()) continue;
    try {
      out.entries.push_back(Json::parse(line));
    } catch (const Json::exception& e) {
      auto reason = fmt::format("parse {} line {}: {}", path.string(), number, json::without_prefix(e.what()));
      if (end != std::string_view::npos) return fail(failure(reason));
      out.torn = std::move(reason);
    }
  }
  return out;
}

// Where the new position is: the stopped run's user entry, or for a first turn the parent of
// its partial reply (null: the root).
struct Cut {
  Json target_id;
  bool first_turn = false;
};

// Finds the stopped run's user entry (searching from the end). Without one, a transcript that
// has no user entry at all is a first turn, where the gateway writes no user line: the cut
// then goes where the run's partial reply ("<key>:assistant") hangs, if one was written.
Result<std::optional<Cut>> find_cut(const std::vector<Json>& entries, std::string_view run_key) {
  const std::string user_key = fmt::format("{}:user", run_key);
  for (std::size_t i = entries.size(); i-- > 0;) {
    const Json* m = message_with_role(entries[i], "user");
    if (!m) continue;
    auto key = message_idempotency_key(*m);
    if (!key || !(same_idempotency_key(*key, run_key) || same_idempotency_key(*key, user_key))) continue;
    if (std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(i) + 1, entries.end(), is_user_message))
      return fail(failure("session advanced before the stopped response could be isolated"));
    auto id = entries[i].find("id");
    if (id == entries[i].end() || !id->is_string()) return fail(failure("stopped user message has no entry id"));
    return std::optional<Cut>{Cut{*id, false}};
  }
  if (std::ranges::any_of(entries, is_user_message)) return std::optional<Cut>{};
  const std::string partial_key = fmt::format("{}:assistant", run_key);
  for (std::size_t i = entries.size(); i-- > 0;) {
    const Json* m = message_with_role(entries[i], "assistant");
    if (!m) continue;
    auto key = message_idempotency_key(*m);
    if (!key || !same_idempotency_key(*key, partial_key)) continue;
    auto parent = entries[i].find("parentId");
    if (parent == entries[i].end() || !(parent->is_string() || parent->is_null())) continue;
    return std::optional<Cut>{Cut{*parent, true}};
  }
  return std::optional<Cut>{};
}

// The stopped agent's own record of its reply, written after the gateway reported the abort.
bool is_aborted_reply(const Json& entry) {
  const Json* m = message_with_role(entry, "assistant");
  if (!m) return false;
  auto reason = json::string_member(*m, "stopReason");
  return reason && *reason == "aborted";
}

// True when the stopped agent's record lies past the cut's target (anywhere for a first turn).
bool has_aborted_reply_after(const std::vector<Json>& entries, const Cut& cut) {
  auto from = entries.begin();
  if (!cut.target_id.is_null())
    from = std::ranges::find_if(entries, [&](const Json& e) {
      auto id = e.find("id");
      return id != e.end() && *id == cut.target_id;
    });
  return std::any_of(from, entries.end(), is_aborted_reply);
}

bool ends_with_cut(const std::vector<Json>& entries, const Cut& cut) {
  const Json& last = entries.back();
  const Json* target = json::member(last, "targetId");
  return is_type(last, "leaf") && (target ? *target : Json("")) == cut.target_id;
}

// Appends `line` and flushes it to disk; starts a new line first when the file does not end with one.
VoidResult append_line(const fs::path& path, std::string line) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);  // read: its last byte
  if (fd < 0) return fail(failure(fmt::format("open {}: {}", path.string(), os_error_text(errno))));
  struct stat st {};
  char last = '\n';
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) last = '\n';
  if (last != '\n') line.insert(line.begin(), '\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(failure(fmt::format("append {}: {}", path.string(), os_error_text(err))));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(failure(fmt::format("flush {}: {}", path.string(), os_error_text(err))));
  }
  ::close(fd);
  return {};
}

// Appends the leaf for `cut` unless the transcript already ends with it.
VoidResult append_leaf(const fs::path& path, const std::vector<Json>& entries, const Cut& cut,
                       const IsolationOptions& options) {
  if (ends_with_cut(entries, cut)) return {};
  const Json& last = entries.back();
  auto last_id = last.find("id");
  if (last_id == last.end() || !last_id->is_string()) return fail(failure("last session entry has no id"));
  auto last_time = last.find("timestamp");
  if (last_time == last.end() || !last_time->is_string()) return fail(failure("last session entry has no timestamp"));

  std::set<std::string> taken;
  for (const auto& e : entries)
    if (auto id = e.find("id"); id != e.end() && id->is_string()) taken.insert(id->get<std::string>());
  const Json leaf{{"id", fresh_line_id(TranscriptSources{{}, options.new_uuid}, taken)},
                  {"parentId", *last_id},
                  {"targetId", cut.target_id},
                  {"timestamp", *last_time},
                  {"type", "leaf"}};
  auto text = json::dump(leaf);
  if (!text) return fail(json_error_to_core(text.error()));
  return append_line(path, *text + "\n");
}

// Watches for the stopped agent's late record (see the header) and cuts again after it. Only
// logs: the cut itself is made, and a failure here leaves it as it was.
void settle(const fs::path& path, std::string_view run_key, const IsolationOptions& options) {
  auto log = log::get(kStoppedLogTarget);
  const fs::path dir = path.parent_path();
  for (int attempt = 0; attempt < options.settle_attempts; ++attempt) {
    {
      std::lock_guard folder_lock(sessions_dir_mutex(dir));
      auto reading = read_transcript(path);
      if (!reading) {
        log->warn("stopped reply watch ended: {} path={}", reading.error().display(), path.string());
        return;
      }
      const auto& entries = reading->entries;
      if (!reading->torn && !entries.empty()) {
        auto cut = find_cut(entries, run_key);
        if (!cut || !*cut) return;  // a new turn began, or the run's lines are gone
        const bool was_cut = ends_with_cut(entries, **cut);
        if (!was_cut) {
          log->info("stopped agent wrote after the cut; cutting again path={}", path.string());
          if (auto appended = append_leaf(path, entries, **cut, options); !appended) {
            log->warn("stopped reply watch ended: {} path={}", appended.error().display(), path.string());
            return;
          }
        }
        if (was_cut && has_aborted_reply_after(entries, **cut)) return;
      }
    }
    std::this_thread::sleep_for(options.retry_interval);
  }
}

// A first turn stopped before the gateway held any of its text leaves nothing at the stop, but
// the run's lines can still come: its question, or the stopped agent's own record of the cut-off
// reply at the root. Watched for as long as the late record after a cut; when one comes, the leaf
// goes where the run's lines say (the question, or where the record hangs). True when a cut was
// made.
bool cut_late_first_turn(const fs::path& path, std::string_view run_key, std::size_t seen,
                         const IsolationOptions& options) {
  auto log = log::get(kStoppedLogTarget);
  const fs::path dir = path.parent_path();
  for (int attempt = 0; attempt < options.settle_attempts; ++attempt) {
    std::this_thread::sleep_for(options.retry_interval);
    std::lock_guard folder_lock(sessions_dir_mutex(dir));
    auto reading = read_transcript(path);
    if (!reading) {
      log->warn("stopped first turn watch ended: {} path={}", reading.error().display(), path.string());
      return false;
    }
    const auto& entries = reading->entries;
    if (reading->torn || entries.size() <= seen) continue;
    auto found = find_cut(entries, run_key);
    if (!found) return false;  // the session moved on
    std::optional<Cut> cut = *found;
    if (!cut) {
      if (std::ranges::any_of(entries, is_user_message)) return false;  // another turn's question
      for (std::size_t i = seen; i < entries.size() && !cut; ++i) {
        auto parent = entries[i].find("parentId");
        if (is_aborted_reply(entries[i]) && parent != entries[i].end() && (parent->is_string() || parent->is_null()))
          cut = Cut{*parent, true};
      }
    }
    if (!cut) continue;
    log->info("stopped first turn's lines written late; cutting path={}", path.string());
    if (auto appended = append_leaf(path, entries, *cut, options); !appended) {
      log->warn("stopped first turn watch ended: {} path={}", appended.error().display(), path.string());
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace

VoidResult isolate_stopped_response(const fs::path& state_dir, std::string_view session_key,
                                    std::string_view run_idempotency_key, const IsolationOptions& options) {
  if (run_idempotency_key.empty() || run_idempotency_key.size() > kMaxRunKeyBytes)
    return fail(failure("invalid run idempotency key"));
  auto target = session_target(session_key);
  if (!target) return fail(failure(describe(target.error())));

  const fs::path dir = agent_sessions_dir(state_dir, target->agent);
  auto transcript = indexed_transcript(dir, *target);
  if (!transcript) return fail(transcript.error());
  auto resolved = resolved_transcript(state_dir, *transcript, options);
  if (!resolved) return fail(resolved.error());
  if (!*resolved) {
    // The first turn of a session stopped before anything was written: there is no transcript
    // yet, so no reply on any branch to cut.
    log::get(kStoppedLogTarget)->info("stopped response has no transcript to isolate path={}", transcript->string());
    return {};
  }
  const fs::path& path = **resolved;

  for (int attempt = 1;; ++attempt) {
    const bool last_try = attempt >= options.read_attempts;
    std::optional<VoidResult> cut_made;
    std::optional<std::size_t> seen_first_turn;  // entries read when a first turn left nothing
    {
      // Our rebuild of this folder's files does not run while we read and append.
      std::lock_guard folder_lock(sessions_dir_mutex(dir));
      auto reading = read_transcript(path);
      if (!reading) return fail(reading.error());
      // A file the gateway has only just created can still be empty, and its last line can be
      // half-written: both count as not written yet.
      const bool unfinished = reading->torn || reading->entries.empty();
      if (unfinished && last_try) {
        if (reading->torn) return fail(failure(*reading->torn));
        return fail(failure("session transcript has no valid header"));
      }
      if (!unfinished) {
        const auto& entries = reading->entries;
        if (!is_type(entries.front(), "session")) return fail(failure("session transcript has no valid header"));
        auto cut = find_cut(entries, run_idempotency_key);
        if (!cut) return fail(cut.error());
        if (*cut) {
          if ((*cut)->first_turn)
            log::get(kStoppedLogTarget)->info("stopped first turn has no user line; cutting before its partial reply path={}",
                                       path.string());
          cut_made = append_leaf(path, entries, **cut, options);
          if (!*cut_made) return *cut_made;
        } else if (std::ranges::any_of(entries, is_user_message)) {
          if (attempt >= options.question_attempts) return fail(failure("stopped user message was not found"));
        } else if (last_try) {
          // A first turn stopped before any reply text reached the gateway: it wrote neither the
          // user line nor a partial reply, so there is nothing on the branch to cut yet.
          seen_first_turn = entries.size();
        }
      }
    }
    if (seen_first_turn) {
      if (cut_late_first_turn(path, run_idempotency_key, *seen_first_turn, options)) {
        settle(path, run_idempotency_key, options);
        return {};
      }
      log::get(kStoppedLogTarget)->info("stopped first turn left no reply to isolate path={}", path.string());
      return {};
    }
    if (cut_made) {
      settle(path, run_idempotency_key, options);  // takes the folder lock itself
      return {};
    }
    std::this_thread::sleep_for(options.retry_interval);
  }
}

}  // namespace vel::transcript
