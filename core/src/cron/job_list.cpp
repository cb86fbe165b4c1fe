/*
 * Fetches the gateway's whole cron list page by page and returns it only if the pages appear to
 * belong to one unchanged list. A single pass gathers jobs while watching the total and the ids
 * for signs of movement; the outer function throws away a pass that saw one and starts again from
 * the first page, up to a fixed number of reads. Request and format errors end the work at once,
 * without another read.
 */
#include "vel/cron/job_list.hpp"

#include <optional>
#include <set>
#include <string>

#include "vel/client/json.hpp"
#include "vel/client/log.hpp"
#include "vel/cron/job_form.hpp"

namespace vel::cron {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// One read of the whole list: the jobs, or none when the list moved under it.
using ListRead = std::optional<std::vector<Json>>;

// Has three outcomes: an error, an empty ListRead when the list moved, or the jobs. Callers must
// test both layers before using the vector.
asio::awaitable<Result<ListRead>> read_job_list_once(CronContext ctx) {
  std::vector<Json> jobs;
  std::set<std::string> seen;
  std::optional<std::int64_t> total;
  std::int64_t offset = 0;
  Json params = {{"includeDisabled", true}};
  for (;;) {
    auto reply = co_await ctx.request("cron.list", params);
    if (!reply) co_return fail(reply.error());
    const Json* page = vel::json::array_member(*reply, "jobs");
    if (!page) co_return fail(CoreError::internal(std::string(kNoJobsReply)));
    const auto page_total = vel::json::int_member(*reply, "total");
    if (total && page_total && *total != *page_total) co_return ListRead();
    if (!total) total = page_total;
    // A job of an earlier page again: the list moved. (Within one page it is the gateway's own.)
    std::set<std::string> on_page;
    // Ids of this page are held apart from seen until the page is done, otherwise a repeat within
    // the page would look like movement. Jobs without a usable id are kept but cannot be checked
    // for repeats.
    for (const Json& job : *page) {
      auto id = gateway_job_id(job);
      if (id && seen.contains(*id)) co_return ListRead();
      if (id) on_page.insert(std::move(*id));
      jobs.push_back(job);
    }
    seen.merge(on_page);
    if (vel::json::bool_member(*reply, "hasMore") != true) break;
    // Without nextOffset the next page starts after the jobs just received: offset 50 with 20 jobs
    // gives 70. An empty page that still claims more would leave the offset at 50, and the check
    // below turns that endless loop into an error.
    const std::int64_t next =
        vel::json::int_member(*reply, "nextOffset").value_or(offset + static_cast<std::int64_t>(page->size()));
    if (next <= offset) co_return fail(CoreError::internal(std::string(kListNotAdvancing)));
    offset = next;
    params = {{"includeDisabled", true}, {"limit", kCronListPageLimit}, {"offset", offset}};
  }
  // Coming up short of the announced total means jobs slipped past between pages. A surplus is
  // accepted.
  if (total && static_cast<std::int64_t>(jobs.size()) < *total) co_return ListRead();
  co_return ListRead(std::move(jobs));
}

}  // namespace

asio::awaitable<Result<std::vector<Json>>> list_gateway_cron_jobs(CronContext ctx) {
  for (int read = 0; read < kCronListReads; ++read) {
    auto jobs = co_await read_job_list_once(ctx);
    if (!jobs) co_return fail(jobs.error());
    if (*jobs) co_return std::move(**jobs);
    log::core()->info("cron.list changed between its pages; reading it again read={}", read + 1);
  }
  co_return fail(CoreError::internal(std::string(kListKeptChanging)));
}

}  // namespace vel::cron
