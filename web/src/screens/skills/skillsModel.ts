// The Skills page: the gateway's skills (`skills.status`) with their readiness, and the dialog of
// one skill, which switches it on or off, runs the gateway's installers for its missing tools
// and stores its API key and environment values (`skills.install`, `skills.update`). The page
// draws `state` and `dialog`; everything outside it comes through `SkillsPorts`.
//
// One switch, install or save runs at a time, page-wide: closing the dialog does not stop one,
// and its outcome is shown only in the dialog that started it. An install runs as long as the
// gateway lets it (the page sets no time-out). Bad input loses nothing: a failed save keeps the
// key and the values typed, and only a save that went through clears the key field. The key is
// never logged.
import { computed, reactive } from 'vue'
import { gatewayMethods } from '@/bridge/gateway'
import type { SkillStatus, SkillsResultReply, SkillsStatusReply, SkillsUpdateParams } from '@/bridge/gatewayMethodMap'
import type { Invoke } from '@/bridge/typed'
import { t, type TextKey } from '@/i18n'
import { failureMessage, gatewayFailureKey, refusalMessage } from '@/logic/gwerr'
import { Newest } from '@/logic/newest'
import { envNames, savePayload, skillCounts, skillKeyOf, skillMatches, switchTarget, webAddress } from './skillRules'

export interface SkillsPorts {
  status(): Promise<SkillsStatusReply>
  update(params: SkillsUpdateParams): Promise<SkillsResultReply>
  install(name: string, installId: string): Promise<SkillsResultReply>
  openUrl(url: string): Promise<unknown>
}

export function skillsPorts(invoke: Invoke): SkillsPorts {
  const gateway = gatewayMethods(invoke)
  return {
    status: () => gateway.skillsStatus(),
    update: (params) => gateway.skillsUpdate(params),
    install: (name, installId) => gateway.skillsInstall(name, installId),
    openUrl: (url) => invoke('open_url', { url }),
  }
}

export interface SkillsState {
  loading: boolean
  // The list has been read once (or failed once).
  loaded: boolean
  skills: SkillStatus[]
  loadError: string | null
  query: string
}

export interface SkillFailure {
  what: Extract<TextKey, 'skills.updateFailed' | 'skills.installFailed' | 'skills.saveFailed'>
  text: string
}

export interface SkillDialog {
  // The skill shown; none while the dialog is closed.
  name: string | null
  // The skill as last read (it stays shown when a reload no longer lists it).
  skill: SkillStatus | null
  apiKey: string
  envNames: string[]
  env: Record<string, string>
  error: SkillFailure | null
  saved: boolean
}

export type SkillAction = { kind: 'switch' | 'save'; name: string } | { kind: 'install'; name: string; installId: string }

// A failure in the user's words: what the gateway said when it refused, else a connection
// failure as the failure table words it. The gateway's own words stay as they are (an installer's
// "timed out" is not the connection's).
export function skillFailureText(failure: unknown): string {
  const said = refusalMessage(failure)
  if (said !== failureMessage(failure)) return said
  const key = gatewayFailureKey(said)
  return key ? t(key) : said
}

export function createSkillsPage(ports: SkillsPorts) {
  const state = reactive<SkillsState>({ loading: false, loaded: false, skills: [], loadError: null, query: '' })
  const dialog = reactive<SkillDialog>({
    name: null,
    skill: null,
    apiKey: '',
    envNames: [],
    env: {},
    error: null,
    saved: false,
  })
  const running = reactive<{ action: SkillAction | null }>({ action: null })
  const loads = new Newest()
  // Moves at every opening and closing: an action's outcome goes to the dialog that started it.
  const showings = new Newest()
  let disposed = false

  const visible = computed(() => state.skills.filter((s) => skillMatches(s, state.query)))
  const counts = computed(() => skillCounts(state.skills))
  const selected = computed<SkillStatus | null>(() => {
    if (dialog.name === null) return null
    return state.skills.find((s) => s.name === dialog.name) ?? dialog.skill
  })

  async function load(): Promise<void> {
    const current = loads.take()
    state.loading = true
    try {
      const reply = await ports.status()
      if (!current() || disposed) return
      state.skills = Array.isArray(reply?.skills) ? reply.skills : []
      state.loadError = null
      const shown = dialog.name === null ? undefined : state.skills.find((s) => s.name === dialog.name)
      if (shown) dialog.skill = shown
    } catch (e) {
      // the list stays as it was
      if (current() && !disposed) state.loadError = skillFailureText(e)
    } finally {
      if (current() && !disposed) {
        state.loading = false
        state.loaded = true
      }
    }
  }

  function open(name: string): void {
    const skill = state.skills.find((s) => s.name === name)
    if (!skill) return
    showings.take()
    const fields = envNames(skill)
    Object.assign(dialog, {
      name,
      skill,
      apiKey: '',
      envNames: fields,
      env: Object.fromEntries(fields.map((n) => [n, ''])),
      error: null,
      saved: false,
    })
  }

  function close(): void {
    showings.take()
    Object.assign(dialog, { name: null, skill: null, apiKey: '', envNames: [], env: {}, error: null, saved: false })
  }

  // Runs one action for the skill shown: none while another runs. `run` answers the failure to
  // show, or null when it went through, and then the list is read again.
  async function act(action: SkillAction, run: () => Promise<SkillFailure | null>): Promise<void> {
    if (running.action !== null || disposed) return
    const shown = showings.observe()
    running.action = action
    dialog.error = null
    try {
      let failure: SkillFailure | null
      try {
        failure = await run()
      } catch (e) {
        failure = { what: failureOf(action), text: skillFailureText(e) }
      }
      if (disposed) return
      if (failure && shown()) dialog.error = failure
      if (!failure) await load()
    } finally {
      running.action = null
    }
  }

  function failureOf(action: SkillAction): SkillFailure['what'] {
    if (action.kind === 'switch') return 'skills.updateFailed'
    return action.kind === 'install' ? 'skills.installFailed' : 'skills.saveFailed'
  }

  function toggle(): Promise<void> {
    const skill = selected.value
    const skillKey = skill ? skillKeyOf(skill) : null
    if (!skill || skillKey === null) return Promise.resolve()
    const { enabled } = switchTarget(skill)
    return act({ kind: 'switch', name: skill.name }, async () => {
      await ports.update({ skillKey, enabled })
      return null
    })
  }

  function install(installId: string): Promise<void> {
    const skill = selected.value
    if (!skill) return Promise.resolve()
    return act({ kind: 'install', name: skill.name, installId }, async () => {
      const reply = await ports.install(skill.name, installId)
      if (reply?.ok === false) return { what: 'skills.installFailed', text: typeof reply.message === 'string' ? reply.message : '' }
      return null
    })
  }

  function save(): Promise<void> {
    const skill = selected.value
    const skillKey = skill ? skillKeyOf(skill) : null
    if (!skill || skillKey === null) return Promise.resolve()
    const shown = showings.observe()
    return act({ kind: 'save', name: skill.name }, async () => {
      dialog.saved = false
      await ports.update(savePayload(skillKey, dialog.apiKey, dialog.env))
      if (shown()) {
        dialog.apiKey = ''
        dialog.saved = true
      }
      return null
    })
  }

  function openHomepage(): void {
    const url = webAddress(selected.value?.homepage)
    if (url === null) return
    ports.openUrl(url).catch(() => {
      // the browser did not open; the address is shown beside the link
    })
  }

  function dispose(): void {
    disposed = true
    loads.invalidate()
  }

  return {
    state,
    dialog,
    running,
    visible,
    counts,
    selected,
    load,
    open,
    close,
    toggle,
    install,
    save,
    openHomepage,
    dispose,
  }
}

export type SkillsPage = ReturnType<typeof createSkillsPage>
