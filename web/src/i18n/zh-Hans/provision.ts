import type { provision as en } from '@/i18n/en/provision'

// The same texts in Simplified Chinese: the English file's names in its order, with the same
// placeholders.
export const provision: Record<keyof typeof en, string> = {
  checkingGateway: '正在检查网关…',
  startingTitle: '正在启动网关',
  startingSubtitle: '正在准备本地网关',
  startingIntro: '本机上的网关正在启动。首次启动可能需要一分钟左右，你无需任何操作。',
  startingHint: '正在启动…',
  startingStuck: '比平时慢？这通常是防火墙拦截了本地端口。你可以强制修复网关，或连接自己的网关。',
  connectOwn: '我要连接自己的网关',
  intro: '我们会在本机运行一个本地 OpenClaw 网关，并将其连接到你的 Velmora 账户，之后就可以开始聊天了。',
  setupAuto: '自动设置',
  setupFailed: '设置未完成',
  stepConfigureProvider: '配置你的 Velmora 提供商',
  stepInstallOpenClaw: '如未安装 OpenClaw，则进行安装',
  stepStartGateway: '启动本地网关',
  stepConnect: '连接到网关',
  subtitle: '在本机运行 Velmora，无需额外设置',
  title: '设置本地网关',
  tryAgain: '重试',
  workingHint: '正在设置… 安装 OpenClaw 可能需要一分钟。',
  stalledTitle: '网关没有响应',
  stalledSubtitle: '本机上的网关已停止或卡住',
  stalledIntro: '你的本地 OpenClaw 网关没有响应。重启通常可以解决问题，你的账户和聊天不受影响。',
  restartGateway: '重启网关',
  reSetup: '重新运行完整设置',
  restartingHint: '正在重启网关…',
  restartStillDown: '重启后网关仍没有响应。请尝试重新运行设置，或连接你自己的网关。',
}
