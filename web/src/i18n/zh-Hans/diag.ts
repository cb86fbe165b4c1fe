import type { diag as en } from '@/i18n/en/diag'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const diag: Record<keyof typeof en, string> = {
  signedIn: '已登录',
  gateway: '网关可连接',
  config: '配置有效',
  account: '账户可连接',
  ok: '正常',
}
