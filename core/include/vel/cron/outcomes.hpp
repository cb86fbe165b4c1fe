#pragma once

// How the managed-cron flows read what came back: a gateway that does not know a method, the
// message a finished run leaves in its conversation, and a failure that comes after part of a
// synchronisation was already done.

#include <optional>
#include <string>
#include <string_view>

#include "vel/client/error.hpp"
#include "vel/cron/records.hpp"

namespace vel::cron {

// A gateway's refusal of a request because it does not know the method. Two forms count: the
// code METHOD_NOT_FOUND (in any ASCII case), and the form the OpenClaw gateway actually sends,
// INVALID_REQUEST with the message "unknown method: <method>". Nothing else counts; in
// particular not "missing scope: operator.admin", which the gateway also answers for an unknown
// method on a connection without the admin scope, but equally for a known admin method.
bool is_method_not_found(const CoreError& e);

// A refusal that only says the connection lacks operator.admin: INVALID_REQUEST
// "missing scope: operator.admin".
bool is_admin_scope_refusal(const CoreError& e);

// The text of a finished run's message, from the run's status, error and summary. A summary
// that is blank or the no-reply marker (any ASCII case) counts as none.
std::string run_result_text(std::optional<std::string_view> status, std::optional<std::string_view> error,
                            std::optional<std::string_view> summary);

// After a failure `e` part-way through a synchronisation: when the partial result already
// imported, skipped or removed something, that result carrying e's display text (replacing an
// earlier one); otherwise e itself.
Result<SyncCronOutputsResult> merge_sync_error(SyncCronOutputsResult partial, const CoreError& e);

// `text`, or the accumulated texts and "; " and `text`.
std::string append_operational_error(const std::optional<std::string>& accumulated, std::string_view text);

}  // namespace vel::cron
