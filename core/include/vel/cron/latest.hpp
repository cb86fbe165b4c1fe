#pragma once

// The newest result of a managed job that reached its conversation, read from the store alone:
// no gateway request, no synchronisation, no managed-cron lock.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string_view>

#include "vel/client/error.hpp"
#include "vel/conversation/conversations.hpp"
#include "vel/conversation/cron/records.hpp"

namespace vel::cron {

using conversation::CronLatestResult;

// The job id passes require_cron_text ("cron job id", 512) and is used trimmed. The answer is
// the message of the job's newest imported run (latest_imported_run), none when the job has no
// imported run or that run's message was deleted.
boost::asio::awaitable<Result<std::optional<CronLatestResult>>> latest_cron_output_result(
    const conversation::ConversationStore& store, std::string_view job_id);

}  // namespace vel::cron
