/*
 * Interprets what cron requests and runs report: it classifies gateway refusals, composes the
 * message shown for a run, and decides whether an error replaces a partly finished sync or is
 * attached to it. The functions are stateless and work on their arguments alone.
 */
#include "vel/cron/outcomes.hpp"

#include <fmt/format.h>

#include "vel/client/text.hpp"
#include "vel/conversation/cron/output_runs.hpp"
#include "vel/protocol/refusal_codes.hpp"

namespace vel::cron {
namespace {

namespace refusal = protocol::refusal;

// The texts of a run's message.
constexpr std::string_view kRunFailed =
    "\u4efb\u52a1\u6267\u884c\u5931\u8d25\u3002\n\u539f\u56e0\uff1a";  // 任务执行失败。\n原因：
constexpr std::string_view kNoErrorDetails =
    "OpenClaw \u672a\u8fd4\u56de\u9519\u8bef\u8be6\u60c5";  // OpenClaw 未返回错误详情
constexpr std::string_view kRunSkipped = "\u4efb\u52a1\u672c\u6b21\u672a\u6267\u884c\u3002";  // 任务本次未执行。
// 任务已完成，但没有可显示的文本结果。
constexpr std::string_view kNoTextResult =
    "\u4efb\u52a1\u5df2\u5b8c\u6210\uff0c\u4f46\u6ca1\u6709\u53ef\u663e\u793a\u7684\u6587\u672c\u7ed3\u679c\u3002";

// Only the status is lowered, so word must already be lower case. An absent status matches
// nothing.
bool status_is(std::optional<std::string_view> status, std::string_view word) {
  return status && ascii_lower(*status) == word;
}

}  // namespace

bool is_method_not_found(const CoreError& e) {
  const auto* refused = e.request_refusal();
  if (!refused) return false;
  if (ascii_lower(refused->code()) == ascii_lower(refusal::kMethodNotFound)) return true;
  // The general invalid-request code counts only when the message starts with the unknown-method
  // prefix and has something after it; the bare prefix is not enough. Unlike the test above, this
  // code comparison is case-sensitive.
  return refused->code() == refusal::kInvalidRequest && refused->message().starts_with(refusal::kUnknownMethodPrefix) &&
         refused->message().size() > refusal::kUnknownMethodPrefix.size();
}

bool is_admin_scope_refusal(const CoreError& e) {
  const auto* refused = e.request_refusal();
  return refused && refused->code() == refusal::kInvalidRequest &&
         refusal::is_missing_scope_message(refused->message(), refusal::kAdminScope);
}

// The status picks the frame and the summary fills it. With status "ERROR", a blank error and
// summary "partial", the result is the failure heading, the no-details text, an empty line and
// "partial". A status other than error or skipped, including none, is treated as completed, and
// its error text is ignored.
std::string run_result_text(std::optional<std::string_view> status, std::optional<std::string_view> error,
                            std::optional<std::string_view> summary) {
  std::optional<std::string_view> text;
  // Blank summaries and no-reply markers count as no text, so the fixed texts below take their
  // place.
  if (summary && !trim(*summary).empty() && !conversation::is_no_reply_text(*summary)) text = trim(*summary);
  if (status_is(status, "error")) {
    const std::string_view said = error ? trim(*error) : std::string_view();
    const std::string_view reason = said.empty() ? kNoErrorDetails : said;
    if (text) return fmt::format("{}{}\n\n{}", kRunFailed, reason, *text);
    return fmt::format("{}{}", kRunFailed, reason);
  }
  if (status_is(status, "skipped")) {
    if (text) return fmt::format("{}\n\n{}", kRunSkipped, *text);
    return std::string(kRunSkipped);
  }
  return text ? std::string(*text) : std::string(kNoTextResult);
}

// The error becomes the result only if nothing was imported, skipped or removed. With one skipped
// run and nothing else, the call succeeds and carries the error in operational_error, replacing
// any text already there.
Result<SyncCronOutputsResult> merge_sync_error(SyncCronOutputsResult partial, const CoreError& e) {
  if (partial.imported == 0 && partial.skipped == 0 && partial.removed_message_ids.empty()) return fail(e);
  partial.operational_error = e.display();
  return partial;
}

std::string append_operational_error(const std::optional<std::string>& accumulated, std::string_view text) {
  if (!accumulated) return std::string(text);
  return fmt::format("{}; {}", *accumulated, text);
}

}  // namespace vel::cron
