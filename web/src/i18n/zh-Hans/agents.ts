import type { agents as en } from '@/i18n/en/agents'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const agents: Record<keyof typeof en, string> = {
  newAgent: '新建智能体',
  namePh: '智能体名称',
  nameReserved: '“{name}”是保留名称,请换一个名字。',
  nameDuplicate: '已存在名为“{name}”的智能体。',
  emojiPh: '🤖',
  workspacePh: '工作区（默认与名称相同）',
  createHint: '将在网关上创建该智能体的工作区和身份文件。',
  create: '创建',
  heading: '智能体',
  count: '共 {n} 个',
  empty: '还没有智能体。',
  default: '默认',
  save: '保存',
  cancel: '取消',
  rename: '重命名',
  remove: '删除',
  confirm: '确认？',
  defaultLocked: '默认智能体不能删除。',
  footnote: '智能体保存在网关上。删除智能体会同时删除其工作区文件。',
  renameOpen: '请先保存或取消对“{name}”的重命名。',
}
