import type { update as en } from '@/i18n/en/update'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const update: Record<keyof typeof en, string> = {
  title: '有新版本可用',
  available: '版本 {v} 已可安装。',
  action: '立即更新',
  later: '稍后',
  dismiss: '关闭',
  installing: '正在下载更新…',
  installed: '更新已就绪，重启应用后生效。',
  failed: '更新失败。',
  failedHint: '你可以手动下载并安装。',
  downloadPage: '下载页面',
}
