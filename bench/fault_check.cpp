/*
 * Checks what a run left behind by comparing the ledger of what was done with three other views:
 * the program's database, the gateway's answers fetched through the program, and the gateway's
 * session file on disk. `check_after_run` goes through sent messages, finished replies, stopped
 * runs, the sync queue, session entries and the scheduled job in turn, adding to one
 * `CheckResult`. Counters hold the totals and `findings` the readable detail. Deleted
 * conversations are left out of the message, reply and stopped-run checks, but their session entry
 * must be gone. Texts are matched by exact content, so a text sent twice in one conversation would
 * look like a duplicate.
 */
#include "fault_check.hpp"

#include <sqlite3.h>

#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>

#include "vel/protocol/session_key.hpp"

namespace vel::bench {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A read-only look at the program's database beside the running program.
class Store {
 public:
  explicit Store(const fs::path& file) {
    // Without the create flag a missing file is an error rather than a new empty database, and
    // read-only means the check cannot alter what it inspects.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + file.string());
    // The program may hold a lock on the file while we read; SQLite then retries for up to 5000 ms
    // before a step fails as busy.
    sqlite3_busy_timeout(db_, 5000);
  }
  // Each method's `Statement` is a local, so it is finalized before this runs; `sqlite3_close`
  // refuses a connection with open statements.
  ~Store() { sqlite3_close(db_); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // First column of the first row; no row and NULL both come back as an empty string.
  std::string text(const char* sql) {
    Statement st(db_, sql);
    if (sqlite3_step(st.get()) != SQLITE_ROW) return {};
    const auto* t = sqlite3_column_text(st.get(), 0);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
  // The first column of every row, as text.
  std::vector<std::string> rows(const char* sql) {
    Statement st(db_, sql);
    std::vector<std::string> out;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
      const auto* t = sqlite3_column_text(st.get(), 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    return out;
  }
  // Rows of `role` in `conversation` whose content is `content`.
  std::size_t count(std::string_view conversation, std::string_view role, std::string_view content) {
    Statement st(db_, "SELECT COUNT(*) FROM messages WHERE conversation_id = ?1 AND role = ?2 AND content = ?3");
    bind(st.get(), 1, conversation), bind(st.get(), 2, role), bind(st.get(), 3, content);
    return sqlite3_step(st.get()) == SQLITE_ROW ? static_cast<std::size_t>(sqlite3_column_int64(st.get(), 0)) : 0;
  }
  // Counts every role, so comparing it with the job's runs holds only while each run adds exactly
  // one message and nothing else is written there.
  std::size_t messages_in(std::string_view conversation) {
    Statement st(db_, "SELECT COUNT(*) FROM messages WHERE conversation_id = ?1");
    bind(st.get(), 1, conversation);
    return sqlite3_step(st.get()) == SQLITE_ROW ? static_cast<std::size_t>(sqlite3_column_int64(st.get(), 0)) : 0;
  }
  // Replies stored under a run's key.
  std::size_t replies_of_run(std::string_view run_id) {
    Statement st(db_, "SELECT COUNT(*) FROM messages WHERE role = 'assistant' AND idempotency_key = ?1");
    bind(st.get(), 1, run_id);
    return sqlite3_step(st.get()) == SQLITE_ROW ? static_cast<std::size_t>(sqlite3_column_int64(st.get(), 0)) : 0;
  }

 private:
  // Finalizes the statement on every way out of a method. When preparing fails SQLite leaves the
  // pointer null, so throwing from the constructor leaks no statement.
  struct Statement {
    Statement(sqlite3* db, const char* sql) {
      if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot prepare: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(st_); }
    sqlite3_stmt* get() const { return st_; }
    sqlite3_stmt* st_ = nullptr;
  };
  static void bind(sqlite3_stmt* st, int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the view need not outlive the call.
    // Parameter indices start at 1.
    sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  sqlite3* db_ = nullptr;
};

// The text parts of a transcript message's content.
std::string message_text(const Json& m) {
  const Json& content = m.contains("content") ? m["content"] : Json();
  if (content.is_string()) return content.get<std::string>();
  std::string out;
  if (content.is_array())
    for (const Json& part : content)
      if (part.is_object() && part.value("type", "") == "text") out += part.value("text", "");
  return out;
}

std::string idempotency_key(const Json& m) {
  const auto it = m.find("idempotencyKey");
  return it != m.end() && it->is_string() ? it->get<std::string>() : "";
}

// The finished replies in a session's history, each with the run of the user message before it.
struct FinishedReply {
  std::string text;
  std::string run_id;
};
// Walks the messages in order, carrying the run of the latest user message forward to the replies
// after it. A user message without a ":user" key resets the run to empty, so its replies are not
// credited to an earlier run.
std::vector<FinishedReply> finished_replies(const Json& history) {
  std::vector<FinishedReply> out;
  std::string run;
  for (const Json& m : history.value("messages", Json::array())) {
    const std::string role = m.value("role", "");
    const std::string key = idempotency_key(m);
    if (role == "user") {
      // 5 is the length of ":user": "r1:user" has 7 characters, and the first 2 give "r1".
      run = key.ends_with(":user") ? key.substr(0, key.size() - 5) : "";
      continue;
    }
    // A stopped run's partial reply carries "<runId>:assistant"; an errored run's carries its error.
    if (role != "assistant" || !key.empty() || m.value("stopReason", "") == "error" ||
        m.value("stopReason", "") == "aborted")
      continue;
    std::string text = message_text(m);
    // A reply without text is dropped, since the store is searched by content.
    if (!text.empty()) out.push_back({std::move(text), run});
  }
  return out;
}

Json read_json_file(const fs::path& p) {
  std::ifstream in(p);
  // With exceptions off, a missing or malformed file gives a discarded value, for which
  // `is_object()` is false.
  return Json::parse(in, nullptr, false);
}

// The job on the gateway once, and each of its finished runs imported once into its conversation.
void check_job(const JobRecord& job, Program& program, Store& store, CheckResult& r) {
  (void)program.call("sync_cron_outputs");
  if (auto list = program.call("gateway_request", {{"method", "cron.list"}, {"params", Json::object()}}); list && list->ok)
    for (const Json& j : list->value.value("jobs", Json::array()))
      if (j.value("id", "") == job.id || j.value("name", "") == kJobName) ++r.jobs_named;
  // The page has no cron.runs: the gateway's own command line, with the program's environment
  // (its search path and the gateway's state folder), asks it.
  auto runs = testing::run_command({.program = "/usr/bin/env",
                                    .args = {"openclaw", "cron", "runs", "--id", job.id, "--limit", "200"},
                                    .env = program.env()},
                                   program.scratch(), 60s);
  const Json page = runs && runs->ok() ? Json::parse(runs->out, nullptr, false) : Json();
  if (!page.is_object()) r.findings.push_back("openclaw cron runs gave no answer: " + (runs ? runs->err : runs.error().display()));
  else
    for (const Json& e : page.value("entries", Json::array()))
      if (e.value("action", "finished") == "finished" && e.contains("status")) ++r.job_runs;
  r.job_imported = store.messages_in(job.conversation);
  if (r.jobs_named != 1) r.findings.push_back(fmt::format("the scheduled job is on the gateway {} times", r.jobs_named));
  // Only totals are compared: 7 finished and 5 imported adds 2 to `lost`, 5 finished and 7
  // imported adds 2 to `duplicated`.
  if (r.job_imported < r.job_runs) {
    r.lost += r.job_runs - r.job_imported;
    r.findings.push_back(fmt::format("scheduled job {}: {} runs finished, {} imported (conversation {})", job.id,
                                     r.job_runs, r.job_imported, job.conversation));
  } else if (r.job_imported > r.job_runs) {
    r.duplicated += r.job_imported - r.job_runs;
    r.findings.push_back(fmt::format("scheduled job {}: {} runs finished, {} imported (conversation {})", job.id,
                                     r.job_runs, r.job_imported, job.conversation));
  }
}

}  // namespace

CheckResult check_after_run(Ledger& ledger, Program& program, const fs::path& database, const fs::path& gateway_state) {
  CheckResult r;
  // Held to the end, across the calls to the program too, so whatever else locks the ledger waits
  // until the check is over.
  std::lock_guard lock(ledger.mutex);
  Store store(database);
  r.integrity_ok = store.text("PRAGMA integrity_check") == "ok";
  std::set<std::string> deleted;
  for (const auto& c : ledger.conversations)
    if (c.deleted) deleted.insert(c.id);

  for (const SentRecord& s : ledger.sent) {
    if (deleted.contains(s.conversation)) continue;
    const std::size_t n = store.count(s.conversation, "user", s.text);
    // An unanswered send may or may not have been stored, so its absence is no loss; more than one
    // copy is a duplicate either way.
    if (s.answered) ++r.sent;
    if (n > 1) {
      ++r.duplicated;
      r.findings.push_back(fmt::format("message stored {} times: conversation {} \"{}\"", n, s.conversation, s.text));
    } else if (n == 0 && s.answered) {
      ++r.lost;
      r.findings.push_back(fmt::format("message lost: conversation {} \"{}\" (run {})", s.conversation, s.text, s.run_id));
    }
  }

  for (const auto& c : ledger.conversations) {
    if (c.deleted) continue;
    const std::string key = protocol::agent_session_key(c.id, std::nullopt);
    auto history = program.call("gateway_request", {{"method", "chat.history"},
                                                    {"params", {{"sessionKey", key}, {"limit", 1000}}}});
    if (!history || !history->ok) {
      r.findings.push_back(fmt::format("no history of conversation {}: {}", c.id, history ? history->error : "no answer"));
      // Without the history its replies cannot be compared, so the whole conversation counts as
      // one loss.
      ++r.lost;
      continue;
    }
    for (const FinishedReply& f : finished_replies(history->value)) {
      ++r.replies;
      const std::size_t n = store.count(c.id, "assistant", f.text);
      const auto run = ledger.runs.find(f.run_id);
      // The order of the cases matters: duplicates first, then a missing reply whose run showed an
      // error, which is only counted. A missing reply of a stopped run is accepted; any other is
      // lost, including one whose run the ledger does not know.
      if (n > 1) {
        ++r.duplicated;
        r.findings.push_back(fmt::format("reply stored {} times: conversation {} run {}", n, c.id, f.run_id));
      } else if (n == 0 && run != ledger.runs.end() && run->second.error_seen) {
        ++r.ended_by_error;
      } else if (n == 0 && !(run != ledger.runs.end() && run->second.stopped)) {
        ++r.lost;
        r.findings.push_back(fmt::format("reply lost: conversation {} run {}{} \"{}…\"", c.id, f.run_id,
                                         run != ledger.runs.end() && run->second.orphaned ? " (program killed during it)" : "",
                                         f.text.substr(0, 40)));
      }
    }
  }

  // A stopped run that still ended as "final" completed before the stop took hold, so its stored
  // reply is legitimate; runs with no recorded end are passed over.
  for (const auto& [id, run] : ledger.runs)
    if (run.stopped && run.end && *run.end != "final" && !deleted.contains(run.conversation) &&
        store.replies_of_run(id) > 0) {
      ++r.stopped_stored;
      r.findings.push_back(fmt::format("stopped run {} has a stored reply: conversation {}", id, run.conversation));
    }

  if (auto pending = program.call("pending_sync_count"); pending && pending->ok && pending->value.is_number())
    r.sync_left = pending->value.get<std::size_t>();
  else
    r.findings.push_back("pending_sync_count did not answer");
  // The columns are joined into one because `rows` reads only the first. `ifnull` is needed since
  // joining with NULL yields NULL, which would blank the whole line.
  for (const std::string& row : store.rows("SELECT kind || ' ' || payload_json || ' attempts ' || attempts || ': ' || "
                                           "ifnull(last_error, '') FROM sync_queue ORDER BY id"))
    r.findings.push_back("left in the sync queue: " + row);

  const Json sessions = read_json_file(gateway_state / "agents" / "main" / "sessions" / "sessions.json");
  for (const auto& c : ledger.conversations) {
    const std::string key = protocol::agent_session_key(c.id, std::nullopt);
    // The `contains` test must come first: `operator[]` on a const object is undefined for an
    // absent key.
    const Json* entry = sessions.is_object() && sessions.contains(key) ? &sessions[key] : nullptr;
    std::string wrong;
    if (c.deleted) {
      if (entry) wrong = "still there after its deletion";
    } else if (!entry) {
      // A conversation with neither title nor pin has nothing to be recorded, so a missing entry
      // is fine.
      if (c.title || c.pinned) wrong = "missing";
    } else {
      if (c.title && entry->value("label", "") != *c.title)
        wrong = fmt::format("label \"{}\", not \"{}\"", entry->value("label", ""), *c.title);
      // The two sides differ here, so `!c.pinned` is the gateway's state: pinned in the ledger but
      // without `pinnedAt` reads "pinned false".
      if (c.pinned != entry->contains("pinnedAt")) wrong += fmt::format(" pinned {}", !c.pinned);
    }
    if (!wrong.empty()) {
      ++r.sessions_wrong;
      r.findings.push_back(fmt::format("session of conversation {}: {}", c.id, wrong));
    }
  }

  if (ledger.job) check_job(*ledger.job, program, store, r);

  auto status = program.call("gateway_status");
  r.connected = status && status->ok && status->value.value("kind", "") == "connected";
  return r;
}

}  // namespace vel::bench
