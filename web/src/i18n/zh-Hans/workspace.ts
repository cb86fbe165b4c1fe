import type { workspace as en } from '@/i18n/en/workspace'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const workspace: Record<keyof typeof en, string> = {
  title: '工作区',
  refresh: '刷新',
  openFolder: '打开文件夹',
  loading: '加载中…',
  loadError: '无法加载工作区。',
  empty: '工作区中没有文件。',
  missing: '未创建',
  save: '保存',
  saving: '正在保存…',
  notCreatedPh: '{name} 尚未创建，输入内容即可创建。',
  preview: '预览',
  edit: '编辑',
  back: '返回',
}
