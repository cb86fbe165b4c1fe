/*
 * Checks the job id first and returns its error without reading the store; a valid id is looked up
 * as the latest imported run.
 */
#include "vel/cron/latest.hpp"

#include "vel/conversation/cron/output_runs.hpp"
#include "vel/cron/validate.hpp"

namespace vel::cron {

boost::asio::awaitable<Result<std::optional<CronLatestResult>>> latest_cron_output_result(
    const conversation::ConversationStore& store, std::string_view job_id) {
  auto id = require_cron_text(kCronJobId, job_id);
  if (!id) co_return fail(id.error());
  co_return co_await conversation::latest_imported_run(store, *id);
}

}  // namespace vel::cron
