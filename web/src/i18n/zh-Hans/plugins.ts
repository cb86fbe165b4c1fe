import type { plugins as en } from '@/i18n/en/plugins'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const plugins: Record<keyof typeof en, string> = {
  title: '插件',
  hint: '这些插件运行在本机的 OpenClaw 运行时中。配置“渠道”页之前，请先在这里启用钉钉 / 飞书 / 微信。',
  installTitle: '从 npm 或路径安装',
  specPh: '例如 @openclaw-china/dingtalk',
  install: '安装',
  installed: '已安装',
  searchPh: '搜索插件',
  empty: '没有匹配的插件。',
  loading: '正在加载插件…',
  loadFailed: '无法列出插件',
  enabled: '已启用',
  disabled: '已停用',
  enable: '启用',
  disable: '停用',
  refresh: '刷新',
  restartNote: '插件的更改将在网关重启后生效。',
  restart: '重启网关',
}
