import type { island as en } from '@/i18n/en/island'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const island: Record<keyof typeof en, string> = {
  pendingBanner: '有 {n} 项操作待处理',
}
