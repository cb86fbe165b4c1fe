// The plugins page: installing, enabling and disabling plugins.
export const plugins = {
  title: 'Plugins',
  hint: 'These plugins run on this PC’s OpenClaw runtime. Enable DingTalk / Feishu / Weixin here before configuring the Channels tab.',
  installTitle: 'Install from npm or path',
  specPh: '@openclaw-china/dingtalk',
  install: 'Install',
  installed: 'Installed',
  searchPh: 'Search plugins',
  empty: 'No plugins match.',
  loading: 'Loading plugins…',
  loadFailed: 'Could not list plugins',
  enabled: 'On',
  disabled: 'Off',
  enable: 'Enable',
  disable: 'Disable',
}
