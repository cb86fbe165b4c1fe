import type { logs as en } from '@/i18n/en/logs'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const logs: Record<keyof typeof en, string> = {
  auto: '自动',
  autoOn: '自动 · 开',
  filterPh: '筛选…',
  linesSuffix: '行',
  loadFailed: '无法加载日志。',
  loading: '加载中…',
  noLines: '暂无日志。',
  noMatch: '没有符合筛选条件的日志。',
  ofTotal: '/ 共 {total}',
  openFile: '打开磁盘上的日志文件',
  refresh: '刷新',
  refreshFailed: '刷新失败：{error}',
  refreshingEvery: '· 每 {secs} 秒刷新',
  showing: '显示最近 {n}',
  title: '网关日志',
}
