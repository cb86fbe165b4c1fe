import type { effort as en } from '@/i18n/en/effort'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const effort: Record<keyof typeof en, string> = {
  switch: '思考强度',
  closeMenu: '关闭思考强度菜单',
  desc: '模型在回答前思考的程度。级别越高，回答可能越好，但耗时也更长。',
  levelWord: '强度',
  unsupportedShort: '不适用',
  unsupportedBody: '当前模型不支持思考强度。',
  autoRow: '自动 · 跟随默认',
  faster: '更快',
  smarter: '更聪明',
  default: '自动',
  off: '关闭',
  minimal: '最低',
  low: '低',
  medium: '中',
  high: '高',
}
