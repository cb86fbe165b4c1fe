import type { persona as en } from '@/i18n/en/persona'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const persona: Record<keyof typeof en, string> = {
  agentLabel: '智能体：{id}',
  identityDesc: '名字、形象、气质、表情符号',
  identityTitle: '身份',
  loadError: '无法加载人设。',
  loading: '加载中…',
  memoryDesc: '长期记忆',
  memoryTitle: '记忆',
  notCreated: '未创建',
  notCreatedPh: '{name} 尚未创建，可以在这里编写。',
  refresh: '刷新',
  save: '保存',
  saveHint: '保存人设文件会将其写入智能体的工作区（{scope}）。智能体会在下次运行时使用它。',
  saving: '正在保存…',
  soulDesc: '性格与行为',
  soulTitle: '灵魂',
  toggleFiles: '人设文件',
  unsaved: '未保存',
  unsavedCount: '{n} 个未保存',
  userDesc: '用户偏好',
  userTitle: '用户',
}
