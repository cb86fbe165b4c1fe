import type { gwerr as en } from '@/i18n/en/gwerr'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const gwerr: Record<keyof typeof en, string> = {
  scope: '连接权限不同步。请稍后重试，应用会自动与本地网关重新配对。',
  tokenMissing: '本地网关尚未就绪。请稍等几秒后重试。',
  notPaired: '此设备尚未与网关配对。请在“设置 → 网关”中重新连接。',
  authExpired: '登录已过期，请重新登录。',
  unreachable: '无法连接到本地网关，它可能正在启动或已停止。请重试，或在“设置 → 网关”中重启它。',
  timeout: '网关响应超时。它可能仍在启动中，请重试。',
  attachmentTooComplex: '无法处理此文件（过大或过于复杂）。请尝试更简单的表格、将其拆分，或转换为 CSV。',
}
