import type { Dictionary } from '@/i18n/en'
import { joinScopes } from '@/i18n/scopes'
import { agents } from './agents'
import { channels } from './channels'
import { chat } from './chat'
import { composer } from './composer'
import { config } from './config'
import { cron } from './cron'
import { diag } from './diag'
import { effort } from './effort'
import { filePreview } from './filePreview'
import { gwerr } from './gwerr'
import { island } from './island'
import { knowledge } from './knowledge'
import { login } from './login'
import { logs } from './logs'
import { market } from './market'
import { models } from './models'
import { nav } from './nav'
import { persona } from './persona'
import { plugins } from './plugins'
import { provision } from './provision'
import { settings } from './settings'
import { sidebar } from './sidebar'
import { skills } from './skills'
import { status } from './status'
import { update } from './update'
import { workspace } from './workspace'

// The page's Simplified Chinese texts: the same scope files as the English ones, joined in the same
// order, so the same keys in the same order, with the same placeholders in each text.
export const zhHans: Dictionary = joinScopes({
  chat,
  composer,
  workspace,
  filePreview,
  config,
  effort,
  gwerr,
  login,
  logs,
  models,
  nav,
  cron,
  agents,
  plugins,
  skills,
  channels,
  market,
  knowledge,
  island,
  persona,
  provision,
  settings,
  diag,
  update,
  sidebar,
  status,
})
