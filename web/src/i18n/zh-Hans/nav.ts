import type { nav as en } from '@/i18n/en/nav'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const nav: Record<keyof typeof en, string> = {
  newTask: '新建会话',
  tasks: '会话',
  cron: '自动化',
  skills: '技能',
  plugins: '插件',
  marketplace: '专家市场',
  sections: '栏目',
  settings: '设置',
}
