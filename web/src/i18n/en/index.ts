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

// The page's English texts, one file per scope, joined in this order into the dictionary keyed
// "<scope>.<name>". English is also the fallback for a key that another language lacks. A text may
// hold placeholders ("{n}", "{name}", ...) that the caller fills; plurals are separate keys
// (`xOne`/`xOther`, `x`/`xPlural`) and texts around inline code or links are split into
// `xPre`/`xPost` or `xStart`/`xEnd` pieces. A new screen adds its scope file here and in zh-Hans/.
export const en = joinScopes({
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

export type TextKey = keyof typeof en

export type Dictionary = Record<TextKey, string>
