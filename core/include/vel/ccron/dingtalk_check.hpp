#pragma once

// The recipient check of a job whose results go to DingTalk: before a proposal is stored and
// again before it is carried out. The recipient is resolved (cron/dingtalk_target.hpp) and
// written back as "user:<id>" with the kind user_id, so the second check finds a user id and
// runs no tool. Every failure is Internal with a Chinese sentence telling the user what to do.

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "vel/ccron/records.hpp"
#include "vel/client/error.hpp"
#include "vel/cron/dingtalk_target.hpp"

namespace vel::ccron {

// 钉钉外部出口缺少接收目标。
inline constexpr std::string_view kDingtalkTargetMissing =
    "\u9489\u9489\u5916\u90e8\u51fa\u53e3\u7f3a\u5c11\u63a5\u6536\u76ee\u6807\u3002";
// 请说明接收目标是个人资料中的钉钉号，还是员工工号。
inline constexpr std::string_view kDingtalkKindUnclear =
    "\u8bf7\u8bf4\u660e\u63a5\u6536\u76ee\u6807\u662f\u4e2a\u4eba\u8d44\u6599\u4e2d\u7684\u9489\u9489\u53f7\uff0c"
    "\u8fd8\u662f\u5458\u5de5\u5de5\u53f7\u3002";

// The sentence for a resolution that failed; empty for "resolved".
std::string_view dingtalk_resolution_message(cron::DingtalkTargetStatus status);

// Routes other than external to "dingtalk-connector" pass unchanged. Otherwise the target must
// be there, and its kind given or (with no kind) the target must read "user:" in any ASCII case;
// the job comes back with the resolved target and the kind user_id. A failure leaves the
// caller's job as it was.
// (Two overloads rather than a default argument: g++ 12 destroys one twice in a co_await.)
boost::asio::awaitable<Result<ConversationalCronSpec>> check_dingtalk_recipient(ConversationalCronSpec spec,
                                                                                cron::DwsOptions options);
boost::asio::awaitable<Result<ConversationalCronSpec>> check_dingtalk_recipient(ConversationalCronSpec spec);

}  // namespace vel::ccron
