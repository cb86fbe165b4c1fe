/*
 * Resolves the recipient of a cron spec that delivers to DingTalk and writes the result back into
 * the spec. Specs with another output pass through unchanged. check_dingtalk_recipient settles
 * what kind of target it has, asks the resolver, and turns each unsuccessful status into a Chinese
 * sentence for the user through dingtalk_resolution_message.
 */
#include "vel/ccron/dingtalk_check.hpp"

#include "vel/ccron/fields.hpp"
#include "vel/ccron/proposal.hpp"
#include "vel/client/text.hpp"

namespace vel::ccron {

// The views point at string literals, so they stay valid for the whole run. Resolved yields an
// empty text, so callers have to test the status, not the message.
std::string_view dingtalk_resolution_message(cron::DingtalkTargetStatus status) {
  using S = cron::DingtalkTargetStatus;
  switch (status) {
    case S::Resolved: return "";
    // In each case the comment is the readable twin of the escaped literal; change both together.
    case S::InvalidInput:  // 钉钉号或工号格式无效，请检查后重新发送。
      return "\u9489\u9489\u53f7\u6216\u5de5\u53f7\u683c\u5f0f\u65e0\u6548\uff0c\u8bf7\u68c0\u67e5\u540e\u91cd\u65b0"
             "\u53d1\u9001\u3002";
    case S::ResolverUnavailable:  // 无法解析钉钉工号：本机未安装或无法调用 DWS，请先配置钉钉连接后重试。
      return "\u65e0\u6cd5\u89e3\u6790\u9489\u9489\u5de5\u53f7\uff1a\u672c\u673a\u672a\u5b89\u88c5\u6216\u65e0\u6cd5"
             "\u8c03\u7528 DWS\uff0c\u8bf7\u5148\u914d\u7f6e\u9489\u9489\u8fde\u63a5\u540e\u91cd\u8bd5\u3002";
    case S::NotAuthenticated:  // 无法解析钉钉工号：当前未登录钉钉开放能力，请先完成授权后重试。
      return "\u65e0\u6cd5\u89e3\u6790\u9489\u9489\u5de5\u53f7\uff1a\u5f53\u524d\u672a\u767b\u5f55\u9489\u9489\u5f00"
             "\u653e\u80fd\u529b\uff0c\u8bf7\u5148\u5b8c\u6210\u6388\u6743\u540e\u91cd\u8bd5\u3002";
    case S::PermissionDenied:  // 无法解析钉钉工号：当前应用没有通讯录查询权限，请管理员开通员工信息查询权限后重试。
      return "\u65e0\u6cd5\u89e3\u6790\u9489\u9489\u5de5\u53f7\uff1a\u5f53\u524d\u5e94\u7528\u6ca1\u6709\u901a\u8baf"
             "\u5f55\u67e5\u8be2\u6743\u9650\uff0c\u8bf7\u7ba1\u7406\u5458\u5f00\u901a\u5458\u5de5\u4fe1\u606f\u67e5\u8be2"
             "\u6743\u9650\u540e\u91cd\u8bd5\u3002";
    case S::NotFound:  // 没有找到该工号对应的钉钉用户，请核对工号。
      return "\u6ca1\u6709\u627e\u5230\u8be5\u5de5\u53f7\u5bf9\u5e94\u7684\u9489\u9489\u7528\u6237\uff0c\u8bf7\u6838"
             "\u5bf9\u5de5\u53f7\u3002";
    case S::Ambiguous:  // 该工号匹配到多个钉钉用户，无法安全投送，请改用个人资料中的钉钉号。
      return "\u8be5\u5de5\u53f7\u5339\u914d\u5230\u591a\u4e2a\u9489\u9489\u7528\u6237\uff0c\u65e0\u6cd5\u5b89\u5168"
             "\u6295\u9001\uff0c\u8bf7\u6539\u7528\u4e2a\u4eba\u8d44\u6599\u4e2d\u7684\u9489\u9489\u53f7\u3002";
    case S::Timeout:  // 查询钉钉工号超时，请稍后重试。
      return "\u67e5\u8be2\u9489\u9489\u5de5\u53f7\u8d85\u65f6\uff0c\u8bf7\u7a0d\u540e\u91cd\u8bd5\u3002";
    case S::ProviderUnavailable:  // 钉钉通讯录服务当前不可用，请检查渠道连接或稍后重试。
      return "\u9489\u9489\u901a\u8baf\u5f55\u670d\u52a1\u5f53\u524d\u4e0d\u53ef\u7528\uff0c\u8bf7\u68c0\u67e5\u6e20"
             "\u9053\u8fde\u63a5\u6216\u7a0d\u540e\u91cd\u8bd5\u3002";
  }
  // Reached only by a value outside the listed statuses. Without a default label, compilers can
  // warn when a new status has no case.
  return "";
}

boost::asio::awaitable<Result<ConversationalCronSpec>> check_dingtalk_recipient(ConversationalCronSpec spec,
                                                                                cron::DwsOptions options) {
  if (spec.output.mode != CronOutputMode::External || spec.output.channel != kDingtalkChannel) co_return spec;
  if (!spec.output.target) co_return fail(invalid_input(kDingtalkTargetMissing));
  std::optional<cron::DingtalkTargetKind> kind = spec.dingtalk_target_kind;
  // Without a stated kind only a "user:" prefix is accepted, ignoring case and outer blanks: "
  // User:42" becomes UserId, while a bare "42" is refused as unclear.
  if (!kind) {
    if (!ascii_lower(trim(*spec.output.target)).starts_with("user:")) co_return fail(invalid_input(kDingtalkKindUnclear));
    kind = cron::DingtalkTargetKind::UserId;
  }
  const std::string target = *spec.output.target;
  const auto resolution = co_await cron::resolve_dingtalk_target(*kind, target, options);
  // Both conditions are tested so that *resolution.target is read only when it holds a value.
  if (resolution.status != cron::DingtalkTargetStatus::Resolved || !resolution.target)
    co_return fail(invalid_input(dingtalk_resolution_message(resolution.status)));
  spec.output.target = *resolution.target;
  // The kind given at first described the old target, which has just been replaced.
  spec.dingtalk_target_kind = cron::DingtalkTargetKind::UserId;
  co_return spec;
}

// Not a coroutine itself: the options are moved into the other overload's by-value parameter, so
// the local may go out of scope before the result is awaited.
boost::asio::awaitable<Result<ConversationalCronSpec>> check_dingtalk_recipient(ConversationalCronSpec spec) {
  cron::DwsOptions options;
  return check_dingtalk_recipient(std::move(spec), std::move(options));
}

}  // namespace vel::ccron
