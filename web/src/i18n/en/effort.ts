// The reasoning effort: its menu and its levels.
export const effort = {
  switch: 'Thinking effort',
  closeMenu: 'Close thinking effort menu',
  desc: 'How much the model thinks before it answers. Higher levels can give better answers but take longer.',
  levelWord: 'Effort',
  unsupportedShort: 'N/A',
  unsupportedBody: "The current model doesn't support thinking levels.",
  autoRow: 'Auto · follow default',
  faster: 'Faster',
  smarter: 'Smarter',
  default: 'Auto',
  off: 'Off',
  minimal: 'Minimal',
  low: 'Low',
  medium: 'Medium',
  high: 'High',
}
