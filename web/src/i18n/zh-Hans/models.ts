import type { models as en } from '@/i18n/en/models'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const models: Record<keyof typeof en, string> = {
  availableModels: '可用模型',
  default: '默认',
  emptyHint: '网关没有报告任何模型。请先在 OpenClaw 中配置一个提供商（例如 {url}）。',
  footerNote: '更改默认、图像或备用模型会写入配置补丁并重启网关。',
  current: '当前选择',
  imageModel: '图像模型',
  defaultEffort: '默认思考强度',
  defaultEffortHint: '消息未指定思考强度时使用的账户级默认值。也适用于其他渠道（如 Telegram）。',
  vision: '视觉',
  clearImage: '清除图像模型',
  fallbacks: '备用模型',
  imageFallbacks: '备用图像模型',
  none: '无',
  image: '图像',
  setImage: '设为图像模型',
  fb: '+备用',
  imgFb: '+图像备用',
  addFallback: '添加为备用模型',
  addImageFallback: '添加为备用图像模型',
  actionFailed: '更新失败。',
  loadFailed: '无法加载模型。',
  loadFailedHint: '需要能连接到网关。请检查设置中的“网关”部分。',
  loadingCatalog: '正在加载模型目录…',
  reasoning: '推理',
  refresh: '刷新',
  setDefault: '设为默认',
  title: '模型',
  totalCount: '共 {n} 个',
}
