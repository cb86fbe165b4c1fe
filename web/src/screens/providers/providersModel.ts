// The Providers page: the model providers of the gateway's configuration (`models.providers`).
// It copies the account's API key and models into the account provider, lists the providers
// with the one the default model uses, and switches the default to another provider, edits one
// or deletes one. The page draws `state`, `ops`, `sync` and `form`; everything outside it comes
// through `ProvidersPorts`.
//
// Every write is a whole configuration made from a fresh read's source view (its hash the
// write's base); the gateway restarts to take it, so the page waits a moment and loads again.
// Until a load takes, the list is not current: it says so, and offers no edit or "Synced".
// Bad input never loses what the user typed: a refused save keeps the form open as it was.
import { computed, reactive, ref } from 'vue'
import { baseHashOf, sourceConfigOf } from '@/config/reply'
import type { ConfigGetReply } from '@/bridge/gatewayMethodMap'
import type { VelmoraProvider } from '@/bridge/records'
import type { Invoke } from '@/bridge/typed'
import { createConfigLoader } from '@/config/loader'
import { configFailureText, guardedApply } from '@/config/guardedWrite'
import { accountFailureText } from '@/logic/accountFailure'
import { configPorts, type ConfigPorts } from '@/config/ports'
import { sitePage } from '@/buildSettings'
import { t } from '@/i18n'
import { ACCOUNT_PROVIDER, readModelSetting } from '@/config/models'
import { isObject, type JsonObject } from '@/logic/objects'
import {
  chooseAccountKey,
  deleteProvider,
  editProvider,
  providerForm,
  providerInUse,
  providerModelIds,
  providersOf,
  switchProvider,
  syncModelIds,
  withAccountProvider,
  type ProviderForm,
} from '@/config/providers'

// After a write the gateway restarts; the page loads again this much later.
export const WRITE_SETTLE_MS = 2000

export interface ProvidersPorts extends ConfigPorts {
  // The signed-in account's profile (its API keys and membership).
  accountProfile(): Promise<unknown>
  // The account provider's entry for this key and these models, as this program writes it.
  buildProvider(apiKey: string, modelIds: string[]): Promise<VelmoraProvider>
  openUrl(url: string): Promise<unknown>
  // The maker's web site ('' when this build has none).
  siteUrl: string
}

export function providersPorts(invoke: Invoke, siteUrl: string): ProvidersPorts {
  return {
    ...configPorts(invoke),
    accountProfile: () => invoke('account_profile'),
    buildProvider: (apiKey, modelIds) => invoke('build_velmora_provider', { apiKey, modelIds }),
    openUrl: (url) => invoke('open_url', { url }),
    siteUrl,
  }
}

export interface ProviderRow {
  id: string
  inUse: boolean
  hasKey: boolean
  modelIds: string[]
}

export interface OpsState {
  // The provider being switched to or deleted.
  running: string | null
  // The provider whose delete confirmation is open.
  confirmDelete: string | null
  error: string | null
  // The provider switched to, which has no vision model.
  noVision: string | null
}

export interface SyncState {
  running: boolean
  ok: boolean
  error: string | null
}

export interface FormState {
  // The provider edited; none while the form is closed.
  id: string | null
  fields: ProviderForm
  // The fields as the form was opened with them: the form holds typed text while they differ.
  opened: ProviderForm
  // The provider whose Edit was refused because the form open holds typed text.
  refused: string | null
  saving: boolean
  error: string | null
}

const emptyFields = (): ProviderForm => ({ baseUrl: '', api: '', apiKey: '', models: '' })

const FIELD_NAMES = Object.keys(emptyFields()) as (keyof ProviderForm)[]

// The form holds text the user typed (and would lose if another form took its place).
export function formChanged(form: Pick<FormState, 'id' | 'fields' | 'opened'>): boolean {
  return form.id !== null && FIELD_NAMES.some((name) => form.fields[name] !== form.opened[name])
}

// The configuration as the gateway uses it (its defaults filled in), else as written.
function viewOf(reply: ConfigGetReply | null): JsonObject {
  if (!reply) return {}
  if (isObject(reply.config)) return reply.config
  return isObject(reply.sourceConfig) ? reply.sourceConfig : {}
}

// A provider's key is set when it holds a text or a reference to where the secret is kept
// (`{ "source": "env" | "file" | "exec", "provider": ..., "id": ... }`; the gateway shows the id
// of such a reference redacted, never the reference as a text).
export function keyIsSet(key: unknown): boolean {
  if (typeof key === 'string') return key !== ''
  return isObject(key) && typeof key.source === 'string' && typeof key.id === 'string' && key.id !== ''
}

export function providerRows(config: JsonObject): ProviderRow[] {
  const providers = providersOf(config)
  const inUse = providerInUse(config)
  return Object.keys(providers).map((id) => {
    const entry = providers[id]
    const key = isObject(entry) ? entry.apiKey : undefined
    return { id, inUse: id === inUse, hasKey: keyIsSet(key), modelIds: providerModelIds(entry) }
  })
}

export function createProvidersPage(ports: ProvidersPorts) {
  const loader = createConfigLoader(ports)
  const state = loader.state
  const ops = reactive<OpsState>({ running: null, confirmDelete: null, error: null, noVision: null })
  const sync = reactive<SyncState>({ running: false, ok: false, error: null })
  const form = reactive<FormState>({ id: null, fields: emptyFields(), opened: emptyFields(), refused: null, saving: false, error: null })
  // A write went through and no load has taken since: the list shows the configuration from
  // before that write.
  const writeUnshown = ref(false)
  let disposed = false

  const view = computed(() => viewOf(state.reply))
  // The list shows what the last load read; after a failed load it shows an older configuration
  // (or none), which a write may since have changed.
  const current = computed(() => !state.loadFailed)
  const rows = computed(() => providerRows(view.value))
  const defaultModel = computed(() => {
    const agents = view.value.agents
    const defaults = isObject(agents) && isObject(agents.defaults) ? agents.defaults : {}
    return readModelSetting(defaults.model).primary
  })
  // A write (with its pause and reload) or a load is under way: what the page shows may be about
  // to change, so nothing starts from it.
  const busy = computed(() => sync.running || ops.running !== null || form.saving || state.loading)
  const generateKeyUrl = sitePage('/member/api-keys/', ports.siteUrl)
  const manageAccountUrl = sitePage('/member/account/', ports.siteUrl)

  async function load(): Promise<void> {
    const taken = await loader.load()
    if (taken && !state.loadFailed) writeUnshown.value = false
  }

  // A whole configuration made of the fresh read's source view, written, then the pause for the
  // gateway's restart. `edit` may fail (its message is the failure shown).
  async function write(edit: (source: JsonObject) => JsonObject | Promise<JsonObject>): Promise<void> {
    const base = await ports.configGet()
    baseHashOf(base)
    const next = await edit(sourceConfigOf(base))
    await guardedApply(ports, JSON.stringify(next), base, { allowGatewayExposure: true })
    writeUnshown.value = true
  }

  async function settleAndLoad(): Promise<void> {
    await ports.sleep(WRITE_SETTLE_MS)
    if (!disposed) await load()
  }

  // ---- the account card -----------------------------------------------------------------------

  async function syncKey(): Promise<void> {
    if (busy.value) return
    sync.running = true
    sync.ok = false
    sync.error = null
    let profile: unknown
    try {
      profile = await ports.accountProfile()
    } catch (e) {
      if (!disposed) sync.error = accountFailureText(e)
      sync.running = false
      return
    }
    try {
      const choice = chooseAccountKey(profile)
      if ('error' in choice) throw new Error(t(choice.error))
      await write(async (source) => {
        const entry = await ports.buildProvider(choice.key, syncModelIds(source, choice.modelIds))
        return withAccountProvider(source, entry as unknown as JsonObject)
      })
      if (disposed) return
      sync.ok = true
      await settleAndLoad()
    } catch (e) {
      if (!disposed) sync.error = configFailureText(e)
    } finally {
      sync.running = false
    }
  }

  function open(url: string): void {
    if (url === '') return
    ports.openUrl(url).catch(() => {
      // the browser did not open; the user can go to the site by hand
    })
  }

  // ---- switch and delete ----------------------------------------------------------------------

  async function providerOp(id: string, run: () => Promise<void>): Promise<void> {
    if (ops.running !== null || sync.running || form.saving || state.loading) return
    ops.running = id
    ops.error = null
    ops.noVision = null
    try {
      await run()
    } catch (e) {
      if (!disposed) ops.error = configFailureText(e)
    } finally {
      ops.running = null
    }
  }

  function switchTo(id: string): Promise<void> {
    return providerOp(id, async () => {
      if (providerModelIds(providersOf(view.value)[id]).length === 0) throw new Error(t('config.providerNoModels', { name: id }))
      let noVision = false
      await write((source) => {
        const switched = switchProvider(source, id)
        if ('error' in switched) throw new Error(t('config.providerNoModels', { name: id }))
        noVision = switched.noVision
        return switched.config
      })
      if (disposed) return
      if (noVision) ops.noVision = id
      await settleAndLoad()
    })
  }

  function askDelete(id: string): void {
    if (!busy.value) ops.confirmDelete = id
  }

  function cancelDelete(): void {
    if (ops.running === null) ops.confirmDelete = null
  }

  async function confirmDelete(): Promise<void> {
    const id = ops.confirmDelete
    if (id === null) return
    await providerOp(id, async () => {
      try {
        await write((source) => deleteProvider(source, id))
        if (disposed) return
        await ports.sleep(WRITE_SETTLE_MS)
      } finally {
        ops.confirmDelete = null
      }
      if (!disposed) await load()
    })
  }

  // ---- edit -----------------------------------------------------------------------------------

  // One form is open at a time. Edit on another provider replaces a form left as it was opened;
  // a form with typed text stays, and the refused row says to save or cancel it first.
  function edit(id: string): void {
    // A form filled from a list that is not current would write the older entry back.
    if (busy.value || !state.reply || !current.value) return
    if (form.id !== null && form.id !== id && formChanged(form)) {
      form.refused = id
      return
    }
    let entry: unknown
    try {
      entry = providersOf(sourceConfigOf(state.reply))[id]
    } catch {
      entry = providersOf(view.value)[id]
    }
    form.id = id
    form.fields = providerForm(entry)
    form.opened = { ...form.fields }
    form.refused = null
    form.error = null
  }

  function cancelEdit(): void {
    if (form.saving) return
    form.id = null
    form.fields = emptyFields()
    form.opened = emptyFields()
    form.refused = null
    form.error = null
  }

  async function save(): Promise<void> {
    const id = form.id
    if (id === null || form.saving) return
    const fields = { ...form.fields }
    form.saving = true
    form.error = null
    try {
      await write((source) => editProvider(source, id, fields))
      if (disposed) return
      await ports.sleep(WRITE_SETTLE_MS)
      if (disposed) return
      form.saving = false
      cancelEdit()
      await load()
    } catch (e) {
      if (!disposed) form.error = configFailureText(e)
    } finally {
      form.saving = false
    }
  }

  function dispose(): void {
    disposed = true
    loader.dispose()
  }

  return {
    state,
    ops,
    sync,
    form,
    rows,
    busy,
    current,
    writeUnshown,
    defaultModel,
    generateKeyUrl,
    manageAccountUrl,
    accountProvider: ACCOUNT_PROVIDER,
    load,
    syncKey,
    openGenerateKey: () => open(generateKeyUrl),
    openManageAccount: () => open(manageAccountUrl),
    switchTo,
    askDelete,
    cancelDelete,
    confirmDelete,
    edit,
    cancelEdit,
    save,
    dispose,
  }
}

export type ProvidersPage = ReturnType<typeof createProvidersPage>
