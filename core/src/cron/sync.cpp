/*
 * Brings finished runs of managed cron jobs into their conversations. A sync cleans up no-reply
 * messages, reconciles the jobs, then pages cron.runs for each job from the newest entry back to
 * its stop mark. Each finished run is routed by the output version in force when it ran, which
 * decides whether it becomes a message or a skipped row, and the rows are imported oldest first.
 * New stop marks are saved together after the last job, so an early stop leaves the old marks in
 * place. Run keys and message ids derive from the run itself, so reading a run twice yields the
 * same ids.
 */
#include "vel/cron/sync.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <span>
#include <utility>

#include "vel/client/json.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/conversation/cron/output_jobs.hpp"
#include "vel/conversation/cron/output_runs.hpp"
#include "vel/cron/outcomes.hpp"
#include "vel/cron/probe.hpp"
#include "vel/cron/reconcile.hpp"
#include "vel/protocol/device_key.hpp"
#include "vel/protocol/refusal_codes.hpp"

namespace vel::cron {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using conversation::CronOutputRouteVersion;
using conversation::CronRunImport;

// The keys of an entry, in the order of its array form.
constexpr std::string_view kEntryKeys[] = {
    "ts", "jobId", "action", "status", "error", "summary", "delivered", "deliveryStatus", "deliveryError", "runId",
    "runAtMs"};
// 外部渠道投递失败，结果已回退到此对话。\n原因：{}\n\n{}
constexpr std::string_view kDeliveryFellBack =
    "\u5916\u90e8\u6e20\u9053\u6295\u9012\u5931\u8d25\uff0c\u7ed3\u679c\u5df2\u56de\u9000\u5230\u6b64\u5bf9\u8bdd"
    "\u3002\n\u539f\u56e0\uff1a{}\n\n{}";
constexpr std::string_view kDeliveryUnknown = "\u6295\u9012\u72b6\u6001\u672a\u77e5";  // 投递状态未知

using EntryRead = std::expected<void, std::string>;

// The key is put in front of the message so that a bad entry can be traced to its field.
EntryRead read_i64(const Json& v, std::string_view key, std::int64_t& out) {
  auto n = json::as_i64(v);
  if (!n) return std::unexpected(fmt::format("{}: {}", key, n.error().message));
  out = *n;
  return {};
}
template <class T>
EntryRead read_optional(const Json& v, std::string_view key, std::optional<T>& out) {
  // Null leaves the field unset, and fill_entry hands in null for a missing key, so both read
  // alike. A value of the wrong type is an error, not an unset field.
  if (v.is_null()) return {};
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return std::unexpected(fmt::format("{}: {}", key, json::invalid_type(v, "a string").message));
    out = v.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean())
      return std::unexpected(fmt::format("{}: {}", key, json::invalid_type(v, "a boolean").message));
    out = v.get<bool>();
  } else {
    std::int64_t n = 0;
    if (auto r = read_i64(v, key, n); !r) return r;
    out = n;
  }
  return {};
}

// The eleven values in the declared order; a missing one is null.
EntryRead fill_entry(std::span<const Json* const, 11> values, CronRunLogEntry& e) {
  static const Json kNull;
  auto at = [&](int i) -> const Json& { return values[i] ? *values[i] : kNull; };
  // These test for presence only. A "ts" that is there but null passes this check and is left to
  // the type check below, which reports it under its key.
  if (!values[0]) return std::unexpected("missing field `ts`");
  if (!values[1]) return std::unexpected("missing field `jobId`");
  if (auto r = read_i64(at(0), "ts", e.ts); !r) return r;
  if (!at(1).is_string()) return std::unexpected("jobId: " + json::invalid_type(at(1), "a string").message);
  e.job_id = at(1).get<std::string>();
  EntryRead r;
  if (r = read_optional(at(2), "action", e.action); !r) return r;
  if (r = read_optional(at(3), "status", e.status); !r) return r;
  if (r = read_optional(at(4), "error", e.error); !r) return r;
  if (r = read_optional(at(5), "summary", e.summary); !r) return r;
  if (r = read_optional(at(6), "delivered", e.delivered); !r) return r;
  if (r = read_optional(at(7), "deliveryStatus", e.delivery_status); !r) return r;
  if (r = read_optional(at(8), "deliveryError", e.delivery_error); !r) return r;
  if (r = read_optional(at(9), "runId", e.run_id); !r) return r;
  return read_optional(at(10), "runAtMs", e.run_at_ms);
}

std::optional<std::string_view> view(const std::optional<std::string>& v) {
  return v ? std::optional<std::string_view>(*v) : std::nullopt;
}

// A run with an error status is never treated as a no-reply, whatever its summary says, so the
// failure still reaches the conversation. The status is compared without regard to case.
bool main_route_no_reply(const CronRunLogEntry& e) {
  if (e.status && ascii_lower(*e.status) == "error") return false;
  return e.summary && conversation::is_no_reply_text(*e.summary);
}

// Takes the first that is there: a delivery error that is not blank, then the delivery status,
// then the fixed text. An error of only spaces thus falls through to the status.
std::string delivery_failure_reason(const CronRunLogEntry& e) {
  if (e.delivery_error && !trim(*e.delivery_error).empty()) return std::string(trim(*e.delivery_error));
  if (e.delivery_status) return *e.delivery_status;
  return std::string(kDeliveryUnknown);
}

// A JSON integer that is not negative.
std::optional<std::uint64_t> unsigned_member(const Json& v, std::string_view key) {
  const Json* n = vel::json::member(v, key);
  if (!n) return std::nullopt;
  // Unsigned is tested first because the library also counts unsigned numbers as integers, and one
  // above the signed maximum must not pass through int64.
  if (n->is_number_unsigned()) return n->get<std::uint64_t>();
  if (n->is_number_integer() && n->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(n->get<std::int64_t>());
  return std::nullopt;
}

// What the paging of one job collected.
struct JobPass {
  // Newest first, as the log was read.
  std::vector<CronRunImport> rows;
  // Key of the first finished run met, even when that run is the stop mark itself. It stays unset
  // when the log holds no finished run.
  std::optional<std::string> newest_run_key;
};

// Pages cron.runs for one job until the overlap after the stop mark is used up or the log ends.
asio::awaitable<Result<JobPass>> page_job_runs(CronContext ctx, const CronOutputJob& job,
                                               const std::optional<std::string>& stop_mark,
                                               const std::vector<CronOutputRouteVersion>& versions) {
  // The job must carry a job id. The reference parameters are used across suspensions, so the
  // caller has to keep them alive until the pass is done.
  const std::string& job_id = *job.job_id;
  JobPass pass;
  // Runs that start during the paging push older ones to higher offsets, so an entry can show up
  // on two pages. The set keeps such a run to one row.
  std::set<std::string> seen;
  std::optional<int> budget;  // set once the mark was met
  std::uint64_t offset = 0;
  for (;;) {
    Json params = {{"scope", "job"}, {"id", job_id}, {"limit", kCronRunsPageLimit}, {"offset", offset},
                   {"sortDir", "desc"}};
    auto reply = co_await ctx.request("cron.runs", std::move(params));
    if (!reply) co_return fail(reply.error());
    const Json* entries = json::array_member(*reply, "entries");
    if (!entries) co_return fail(CoreError::internal(std::string(kIncompatibleRunsReply)));
    for (const Json& raw : *entries) {
      auto entry = read_cron_run_entry(raw);
      if (!entry) co_return fail(CoreError::internal("invalid cron.runs entry: " + entry.error()));
      if (entry->job_id != job_id)
        co_return fail(
            CoreError::internal(fmt::format("cron.runs returned job {} while syncing {}", entry->job_id, job_id)));
      // Read before the mark can set the budget, so the mark itself does not use any of it. With
      // an overlap of 3, the pass ends after the third entry behind the mark; unfinished entries
      // count too.
      const bool after_mark = budget.has_value();
      if (is_finished_run(*entry)) {
        std::string key = cron_run_key(job_id, *entry);
        if (!pass.newest_run_key) pass.newest_run_key = key;
        // Meeting the mark starts the overlap and adds no row. The older entries behind it are
        // collected once more, which picks up runs that were logged late or out of order.
        if (!budget && stop_mark && key == *stop_mark) {
          budget = kCronRunsOverlap;
        } else if (seen.insert(key).second) {
          pass.rows.push_back(route_cron_run(*entry, job, versions, ctx.now()));
        }
      }
      if (after_mark && --*budget == 0) co_return pass;
    }
    // A missing or non-boolean hasMore ends the paging like false does.
    if (!vel::json::bool_member(*reply, "hasMore").value_or(false)) co_return pass;
    const auto next_offset = unsigned_member(*reply, "nextOffset");
    if (!next_offset) co_return fail(CoreError::internal(std::string(kRunsNoNextOffset)));
    // The offset has to grow with each page. A repeated or smaller one would have the same entries
    // requested without end.
    if (*next_offset <= offset) co_return fail(CoreError::internal(std::string(kRunsNotAdvancing)));
    offset = *next_offset;
  }
}

// Keeps the order in which ids were first added.
void add_unique(std::vector<std::string>& list, const std::string& id) {
  if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

}  // namespace

// Accepts an object, where unknown keys are ignored and missing ones stay null pointers, or an
// array of exactly eleven values in the order of kEntryKeys. The pointers refer into the input,
// which is only read until fill_entry has copied the values.
std::expected<CronRunLogEntry, std::string> read_cron_run_entry(const Json& v) {
  std::array<const Json*, 11> values{};
  if (v.is_object()) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      auto it = v.find(std::string(kEntryKeys[i]));
      if (it != v.end()) values[i] = &*it;
    }
  } else if (v.is_array()) {
    if (v.size() != values.size())
      return std::unexpected(fmt::format("invalid length {}, expected 11 values", v.size()));
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = &v[i];
  } else {
    return std::unexpected(json::invalid_type(v, "struct CronRunLogEntry").message);
  }
  CronRunLogEntry entry;
  if (auto r = fill_entry(values, entry); !r) return std::unexpected(r.error());
  return entry;
}

// An entry without an action counts as finished, one with another action does not. The status is
// required and must match exactly: "ok" passes, "OK" does not.
bool is_finished_run(const CronRunLogEntry& e) {
  if (e.action && *e.action != "finished") return false;
  return e.status && (*e.status == "ok" || *e.status == "error" || *e.status == "skipped");
}

// The reported start if there is one, otherwise the entry's own time. Negative values become 0.
std::int64_t effective_run_at(const CronRunLogEntry& e) {
  return std::max<std::int64_t>(e.run_at_ms.value_or(e.ts), 0);
}

// Job "j1" with run id " 7 " gives "j1:run:7". Without a usable run id, a start of 1500 and a ts
// of 2000 give "j1:time:1500:2000". The two forms keep a run id from colliding with a pair of
// times.
std::string cron_run_key(std::string_view job_id, const CronRunLogEntry& e) {
  if (e.run_id && !trim(*e.run_id).empty()) return fmt::format("{}:run:{}", job_id, trim(*e.run_id));
  return fmt::format("{}:time:{}:{}", job_id, effective_run_at(e), e.ts);
}

// The same run key gives the same message id, so a run read again in the overlap does not get a
// new one. The id is "cron-" and the first 32 of the 64 hex digits, 37 characters in all.
std::string cron_message_id(std::string_view run_key) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(run_key.data());
  return "cron-" + protocol::sha256_hex({bytes, run_key.size()}).substr(0, 32);
}

// Starts from a row marked as skipped and turns it into a message only when the route calls for
// one. Every early return therefore yields a row that still carries the run key but has no content
// and no message id.
CronRunImport route_cron_run(const CronRunLogEntry& e, const CronOutputJob& job,
                             const std::vector<CronOutputRouteVersion>& versions, std::int64_t processed_at_ms) {
  const std::int64_t t = effective_run_at(e);
  // The second time is never before the first: a ts earlier than the start is raised to it.
  CronRunImport row{cron_run_key(*job.job_id, e), *job.job_id, job.conversation_id, job.task_name, std::nullopt,
                    std::nullopt, t, std::max(e.ts, t), processed_at_ms, true};
  const CronOutputRouteVersion* route = nullptr;
  // The last match wins, so the versions have to come in ascending order of effective time. With
  // versions from 100 and 200, a run at 150 uses the first and one at 250 the second; a run at 50
  // has no route and stays skipped.
  for (const auto& v : versions)
    if (v.effective_at_ms <= t) route = &v;
  if (!route) return row;
  const std::string result = run_result_text(view(e.status), view(e.error), view(e.summary));
  switch (route->output.mode) {
    case CronOutputMode::Main:
      if (main_route_no_reply(e)) return row;
      row.content = result;
      break;
    case CronOutputMode::External:
      // The channel already has the result, so it is not repeated in the conversation. Otherwise,
      // including when nothing is said about delivery, the result goes to the conversation with
      // the reason in front.
      if (e.delivered == true || e.delivery_status == "delivered") return row;
      row.content = fmt::format(fmt::runtime(kDeliveryFellBack), delivery_failure_reason(e), result);
      break;
    case CronOutputMode::None: return row;
  }
  row.message_id = cron_message_id(row.run_key);
  row.skip = false;
  return row;
}

bool is_cron_job_not_found(const CoreError& e) {
  const auto* refused = e.request_refusal();
  return refused && refused->names(protocol::refusal::kCronJobNotFound);
}

// The caller must hold the cron output lock. An error from the initial clean-up is returned as
// such; after that, errors are merged into the result so that the conversations and messages
// already changed are still reported.
asio::awaitable<Result<SyncCronOutputsResult>> sync_managed_cron_outputs(CronContext ctx) {
  const conversation::ConversationStore& store = ctx.client->store;
  auto cleaned = co_await conversation::skip_no_reply_run_messages(store);
  if (!cleaned) co_return fail(cleaned.error());
  SyncCronOutputsResult result;
  result.conversation_ids = std::move(cleaned->conversation_ids);
  result.removed_message_ids = std::move(cleaned->message_ids);

  if (auto r = co_await reconcile_managed_jobs(ctx); !r) co_return merge_sync_error(std::move(result), r.error());
  auto jobs = co_await conversation::output_jobs_to_sync(store, ctx.now());
  if (!jobs) co_return merge_sync_error(std::move(result), jobs.error());
  // With no job to page, no cron.runs request would show whether the method exists, so it is
  // probed instead.
  if (jobs->empty()) {
    auto supported = co_await probe_cron_runs(ctx);
    if (!supported) co_return merge_sync_error(std::move(result), supported.error());
    result.compatible = *supported;
    co_return result;
  }

  std::vector<conversation::CronOutputSyncState> states;
  for (const conversation::OutputJobToSync& listed : *jobs) {
    const CronOutputJob& job = listed.first;
    const std::optional<std::string>& stop_mark = listed.second;
    auto versions = co_await conversation::active_route_versions(store, job.conversation_id);
    if (!versions) co_return merge_sync_error(std::move(result), versions.error());
    auto pass = co_await page_job_runs(ctx, job, stop_mark, *versions);
    if (!pass) {
      // One unknown job must not hold up the others. No state is added for it, so its stop mark is
      // left alone.
      if (is_cron_job_not_found(pass.error())) {
        log::core()->warn("cron.runs does not know the job; passed over job={}", *job.job_id);
        continue;
      }
      // The method is missing for every job, so going on is pointless. This is reported as
      // incompatibility, not as an error, and the marks gathered so far are not saved.
      if (is_method_not_found(pass.error())) {
        result.compatible = false;
        co_return result;
      }
      co_return merge_sync_error(std::move(result), pass.error());
    }
    // Pages come newest first; the import gets the rows in the order in which the runs were
    // logged.
    std::reverse(pass->rows.begin(), pass->rows.end());
    auto outcomes = co_await conversation::import_cron_runs(store, std::move(pass->rows));
    if (!outcomes) co_return merge_sync_error(std::move(result), outcomes.error());
    for (const auto& outcome : *outcomes) {
      if (outcome.skipped) {
        ++result.skipped;
        continue;
      }
      ++result.imported;
      add_unique(result.conversation_ids, job.conversation_id);
      if (outcome.message_id) result.message_ids.push_back(*outcome.message_id);
    }
    // Without a finished run in the log the old mark is kept, since an empty one would make the
    // next sync read the whole log.
    states.push_back({job.conversation_id, pass->newest_run_key ? pass->newest_run_key : stop_mark});
  }
  // Saved only after the imports succeeded. A mark moved ahead of its rows would let the next sync
  // stop before runs that were never stored.
  if (auto r = co_await conversation::save_output_sync_states(store, std::move(states), ctx.now()); !r)
    co_return merge_sync_error(std::move(result), r.error());
  log::core()->info("cron outputs synced imported={} skipped={} removed={}", result.imported, result.skipped,
                    result.removed_message_ids.size());
  co_return result;
}

// Entry for callers that do not hold the lock. Code that already holds it calls
// sync_managed_cron_outputs directly.
asio::awaitable<Result<SyncCronOutputsResult>> sync_cron_outputs(CronContext ctx) {
  auto guard = co_await ctx.client->cron_output_lock.lock();
  co_return co_await sync_managed_cron_outputs(ctx);
}

}  // namespace vel::cron
