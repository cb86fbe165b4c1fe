import type { login as en } from '@/i18n/en/login'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const login: Record<keyof typeof en, string> = {
  cancel: '取消',
  checkingEvery: '每 {n} 秒检查一次…',
  confirmInBrowser: '请在浏览器中确认以继续。',
  copied: '已复制',
  copyDeviceCode: '复制设备码',
  copySignInLink: '复制登录链接',
  couldntOpenBrowser: '无法自动打开浏览器',
  deviceCode: '设备码',
  expiredHint: '未在有效时间内确认。请重新发起登录。',
  linkCopied: '链接已复制',
  openBrowserAgain: '重新打开浏览器',
  openBrowserHint: '我们会打开浏览器让你确认。',
  openLinkManually: '请手动打开此链接进行确认：',
  sessionExpired: '会话已过期',
  signInFailed: '登录失败',
  signInWithVelmora: '使用 Velmora 登录',
  tagline: '你的 AI 智能体，就在桌面上。',
  tryAgain: '重试',
  unknownError: '未知错误',
  waitingForConfirmation: '等待确认…',
}
