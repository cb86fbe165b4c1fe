import type { knowledge as en } from '@/i18n/en/knowledge'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const knowledge: Record<keyof typeof en, string> = {
  title: '知识库',
  body: '文件保存在当前智能体的工作区中。',
  open: '打开工作区文件',
}
