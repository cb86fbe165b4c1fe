import type { market as en } from '@/i18n/en/market'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const market: Record<keyof typeof en, string> = {
  title: '专家市场',
  refresh: '刷新',
  loadFailed: '无法加载专家市场。',
  loading: '正在加载目录…',
  searchPh: '搜索智能体…',
  all: '全部',
  agents: '智能体',
  count: '共 {total} 个，显示 {n} 个',
  empty: '没有匹配的智能体。',
  installed: '已安装',
  recruit: '招募',
  finish: '完成招募',
  footnote: '招募会在网关上创建该智能体并写入其人设（需要 operator.admin）。',
  replaceTitle: '把“{agent}”变成{persona}？',
  replaceBody:
    '你已有一个 ID 为“{id}”的智能体：“{agent}”。把{persona}招募到它身上，会把它改名为“{persona}”，并用该人设替换它的 SOUL.md。它的其他文件和对话都会保留。',
  replaceConfirm: '替换人设',
  cancel: '取消',
}
