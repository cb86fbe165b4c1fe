import type { filePreview as en } from '@/i18n/en/filePreview'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const filePreview: Record<keyof typeof en, string> = {
  source: '源码',
  rendered: '预览',
  copy: '复制',
  copied: '已复制',
  revealInFolder: '在文件夹中显示',
  loadFailed: '无法读取此文件',
  missing: '文件已不存在',
  tooLarge: '文件过大，无法预览',
  close: '关闭',
}
