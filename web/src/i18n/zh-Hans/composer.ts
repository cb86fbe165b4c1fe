import type { composer as en } from '@/i18n/en/composer'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const composer: Record<keyof typeof en, string> = {
  attachFile: '添加附件',
  removeAttach: '移除附件',
  attachBlocked: '不允许添加此类文件（可执行文件或脚本）。',
  attachTooLarge: '文件过大（最大 5 MB）。',
  attachTooMany: '最多只能添加 {n} 个附件。',
  attachEmpty: '不能添加空文件。',
  dropHint: '拖放文件以添加附件',
  attachReadFailed: '无法读取该文件。',
  messageLabel: '消息',
  messagePh: '给 {name} 发消息…',
  queuePh: '正在回复中，你的消息将加入队列…',
  queueLabel: '加入队列',
  sendHint: '{key} + Enter 发送',
  sendHintEnter: 'Enter 发送 · Shift+Enter 换行',
  sendLabel: '发送消息',
  stopLabel: '停止生成',
  imageNoImageModel: '尚未设置图像模型，附带的图片可能无法识别。',
  imageConfigure: '去设置',
  imageNoCapable: '你的账户没有支持图像的模型，附带的图片将无法识别。',
  waitingPh: '等待回复…',
}
