// The Channels page: the gateway's chat channels with their bot accounts ("Channel setup": log
// out, access mode, remove, add) and the pairing requests and authorized senders of those
// accounts ("Authorization": approve, remove). The page draws `state`, `pending` and `form`;
// everything outside it comes through `ChannelsPorts`.
//
// One action runs at a time (the busy key). Log out, approve, remove sender and remove account
// take two clicks on the same button: the first arms it, the second acts; arming another button
// of the same kind moves the arming there, and a failed action leaves its button armed.
//
// Every change of the configuration is one whole configuration made from a fresh read's source
// view and applied once (the gateway allows only a few writes a minute); a refused write changes
// nothing and its text is shown. Bad input loses nothing: the add form stops before any write
// and keeps what was typed. The bot secrets typed into the form are never logged nor stored;
// they leave the form only inside the configuration written.
import { computed, effectScope, markRaw, reactive, watch } from 'vue'
import { gatewayMethods } from '@/bridge/gateway'
import { sourceConfigOf } from '@/config/reply'
import type { ChannelsStatusReply } from '@/bridge/gatewayMethodMap'
import type { ChannelPlugin, PairingList, PairingRequest } from '@/bridge/records'
import type { Invoke } from '@/bridge/typed'
import { commandWrappers } from '@/bridge/wrappers'
import { applyFresh, configFailureText } from '@/config/guardedWrite'
import type { ConfigPorts } from '@/config/ports'
import {
  configuredAccount,
  configuredChannels,
  loadsPluginPath,
  pairingAccountId,
  removeAccount,
  removeSender,
  setAccessMode,
  withChannelPlugin,
  withoutChannelPlugin,
  writeAccount,
  type AccessMode,
} from '@/config/channelConfig'
import { isDefaultLocalGatewayUrl } from '@/logic/gatewayAddress'
import { Newest } from '@/logic/newest'
import { isObject, type JsonObject } from '@/logic/objects'
import { restartGateway } from '@/stores/gateway'
import type { ChannelsSubtab } from '@/stores/nav'
import { addChannelInput, authorizedCards, channelRows, CHANNEL_TYPES } from './channelsRules'

export interface ChannelsPorts extends Pick<ConfigPorts, 'configGet' | 'configApply'> {
  channelsStatus(): Promise<ChannelsStatusReply>
  logout(channel: string, accountId: string): Promise<unknown>
  gatewayUrl(): Promise<string>
  // Whether agent memory is on: while it is off the local gateway starts without its built-in
  // plugins.
  agentMemory(): Promise<boolean>
  // The gateway package's own plugin for a channel (none when it has none, or the gateway is
  // not the local one).
  channelPlugin(channel: string): Promise<ChannelPlugin | null>
  // The account as the pairing commands take it: none for "default". `fresh`: the user asked,
  // so the list is read anew rather than served from the last reading.
  pairingList(channel: string, accountId: string | null, fresh: boolean): Promise<PairingList>
  pairingApprove(channel: string, code: string, accountId: string | null): Promise<unknown>
  restartGateway(): Promise<unknown>
  // The sidebar's pending count, counted again at once.
  countPendingNow(): void
}

export function channelsPorts(invoke: Invoke, countPendingNow: () => void): ChannelsPorts {
  const gateway = gatewayMethods(invoke)
  const commands = commandWrappers(invoke)
  return {
    configGet: gateway.configGet,
    configApply: gateway.configApply,
    channelsStatus: () => gateway.channelsStatus(),
    logout: (channel, accountId) => gateway.channelsLogout(channel, accountId),
    gatewayUrl: () => invoke('gateway_url'),
    agentMemory: () => invoke('agent_memory'),
    channelPlugin: (channel) => invoke('channel_plugin', { channel }),
    pairingList: (channel, accountId, fresh) => commands.pairingList(channel, accountId, fresh),
    pairingApprove: (channel, code, accountId) => commands.pairingApprove(channel, code, accountId),
    restartGateway: () => restartGateway(invoke),
    countPendingNow,
  }
}

export type ArmKind = 'logout' | 'approve' | 'removeSender' | 'removeAccount'
export type PairingView = 'pending' | 'authorized'

export interface ChannelsState {
  // A status load is under way.
  loading: boolean
  status: ChannelsStatusReply | null
  // The configuration as written (its source view), read with the status for the accounts'
  // access settings; none when it could not be read.
  config: JsonObject | null
  // The last status load failed, with this text.
  loadError: string | null
  // The last action of "Channel setup" failed (log out, access, remove account), with this text.
  error: string | null
  // The last action of "Authorization" failed (approve, remove sender), with this text.
  pairingError: string | null
  // The channels the configuration sets up that the gateway does not run, and why.
  stopped: StoppedChannel[]
  // Agent memory is off and the gateway is the local one, as last asked (when the add form
  // opened, or a channel did not run): a channel whose plugin comes with the gateway runs only
  // when its plugin is named in the plugin settings, which saving a new account then writes too.
  builtinPluginsOff: boolean
  // The action running, as `busyKey` names it.
  busy: string | null
  // The armed button of each kind, as `armKey` names it.
  armed: Record<ArmKind, string | null>
  view: PairingView
}

// A channel the configuration sets up that the gateway does not run. `plugin`: its plugin comes
// with the gateway, which starts without its built-in plugins while agent memory is off; naming
// the plugin in the plugin settings lets the channel run. Without it the gateway has no plugin
// for the channel.
export interface StoppedChannel {
  id: string
  plugin: ChannelPlugin | null
}

export interface PendingGroup {
  channel: string
  label: string
  accountId: string
  requests: PairingRequest[]
}

export interface PendingState {
  loading: boolean
  // The gateway is not the local one, which alone can list pairing requests.
  remote: boolean
  // The accounts with requests, in the order of the list.
  groups: PendingGroup[]
  // The first account's failure, or the gateway address's.
  error: string | null
}

export interface AddForm {
  open: boolean
  type: string
  account: string
  // The form's fields by configuration key.
  fields: Record<string, string>
  json: string
  saving: boolean
  error: string | null
}

// A button's name among those of its kind.
export const armKey = (...parts: string[]): string => JSON.stringify(parts)

// The running action's name: its kind and its button.
const busyKey = (kind: string, key: string) => `${kind}:${key}`

function requestsOf(reply: unknown): PairingRequest[] {
  return isObject(reply) && Array.isArray(reply.requests) ? (reply.requests.filter(isObject) as unknown as PairingRequest[]) : []
}

// `nav` holds the tab shown (the navigation store's, so that other pages can open a tab);
// `showSubtab` changes it.
export function createChannelsPage(
  ports: ChannelsPorts,
  nav: { readonly channelsSubtab: ChannelsSubtab },
  showSubtab: (tab: ChannelsSubtab) => void,
) {
  const state = reactive<ChannelsState>({
    loading: false,
    status: null,
    config: null,
    loadError: null,
    error: null,
    pairingError: null,
    stopped: [],
    builtinPluginsOff: false,
    busy: null,
    armed: { logout: null, approve: null, removeSender: null, removeAccount: null },
    view: 'pending',
  })
  const pending = reactive<PendingState>({ loading: false, remote: false, groups: [], error: null })
  const form = reactive<AddForm>(closedForm())
  const loads = new Newest()
  const pendingLoads = new Newest()
  const scope = effectScope()
  let disposed = false

  const rows = computed(() => channelRows(state.status, state.config))
  const authorized = computed(() => authorizedCards(rows.value))

  // ---- loading ----------------------------------------------------------------------------------

  async function readConfig(): Promise<JsonObject | null> {
    try {
      return sourceConfigOf(await ports.configGet())
    } catch {
      return null // the status's own words, then
    }
  }

  // Whether the gateway is the local one and starts without its built-in plugins; a failure
  // of either question reads as no.
  async function builtinPluginsOff(): Promise<boolean> {
    try {
      const [url, memory] = await Promise.all([ports.gatewayUrl(), ports.agentMemory()])
      return isDefaultLocalGatewayUrl(url) && memory !== true
    } catch {
      return false
    }
  }

  // The channels of `config` that `status` does not list, each with the plugin that lets it
  // run while the built-in plugins are off (when that is why, and the plugin is not named yet).
  async function stoppedChannels(status: unknown, config: JsonObject | null): Promise<StoppedChannel[]> {
    const listed = new Set(channelRows(status).map((row) => row.id))
    const stopped = configuredChannels(config).filter((c) => !listed.has(c))
    if (stopped.length === 0) return []
    const pluginsOff = await builtinPluginsOff()
    state.builtinPluginsOff = pluginsOff
    const out: StoppedChannel[] = []
    for (const id of stopped) {
      let plugin: ChannelPlugin | null = null
      if (pluginsOff) {
        try {
          plugin = await ports.channelPlugin(id)
        } catch {
          plugin = null
        }
      }
      out.push({ id, plugin: plugin && !loadsPluginPath(config, plugin.path) ? plugin : null })
    }
    return out
  }

  // The status (with the configuration); then, while "Authorization" is open, the pending
  // requests. `fresh`: the user asked (Refresh), so the pairing lists are read anew.
  async function load(fresh = false): Promise<void> {
    const current = loads.take()
    state.loading = true
    try {
      const [status, config] = await Promise.all([ports.channelsStatus(), readConfig()])
      const stopped = await stoppedChannels(status, config)
      if (!current()) return
      state.status = markRaw(status)
      state.config = config ? markRaw(config) : null
      state.stopped = stopped
      state.loadError = null
    } catch (e) {
      if (current()) state.loadError = configFailureText(e)
      return
    } finally {
      if (current()) state.loading = false
    }
    if (nav.channelsSubtab === 'pairings') await loadPending(fresh)
  }

  // The user's Refresh: everything read anew.
  function refresh(): Promise<void> {
    return load(true)
  }

  // The pending requests of every listed account. Only the newest load writes.
  async function loadPending(fresh = false): Promise<void> {
    const status = state.status
    if (!status || disposed) return
    const current = pendingLoads.take()
    pending.loading = true
    try {
      const url = await ports.gatewayUrl()
      if (!current()) return
      if (!isDefaultLocalGatewayUrl(url)) {
        Object.assign(pending, { remote: true, groups: [], error: null })
        return
      }
      const groups: PendingGroup[] = []
      let error: string | null = null
      for (const row of channelRows(status)) {
        for (const account of row.accounts) {
          try {
            const reply = await ports.pairingList(row.id, pairingAccountId(account.id), fresh)
            if (!current()) return
            const requests = requestsOf(reply)
            if (requests.length > 0) groups.push({ channel: row.id, label: row.label, accountId: account.id, requests })
          } catch (e) {
            if (!current()) return
            error ??= configFailureText(e)
          }
        }
      }
      Object.assign(pending, { remote: false, groups, error })
    } catch (e) {
      if (current()) Object.assign(pending, { remote: false, groups: [], error: configFailureText(e) })
    } finally {
      if (current()) pending.loading = false
    }
  }

  scope.run(() => {
    watch(
      () => nav.channelsSubtab,
      (tab) => {
        if (tab === 'pairings') void loadPending()
      },
    )
  })

  function showTab(tab: ChannelsSubtab): void {
    showSubtab(tab)
  }

  function showView(view: PairingView): void {
    state.view = view
  }

  // ---- actions ----------------------------------------------------------------------------------

  // Runs `action` as the page's one action, unless another runs. Its failure is shown on the
  // tab it belongs to.
  async function act(kind: string, key: string, onPairings: boolean, action: () => Promise<void>): Promise<void> {
    if (state.busy !== null || disposed) return
    state.busy = busyKey(kind, key)
    if (onPairings) state.pairingError = null
    else state.error = null
    try {
      await action()
    } catch (e) {
      if (disposed) return
      if (onPairings) state.pairingError = configFailureText(e)
      else state.error = configFailureText(e)
    } finally {
      state.busy = null
    }
  }

  // The first click arms the button; a click on the armed button runs `action`, which disarms it
  // once done (a failure leaves it armed).
  function twoStep(kind: ArmKind, key: string, onPairings: boolean, action: () => Promise<void>): Promise<void> {
    if (state.busy !== null || disposed) return Promise.resolve()
    if (state.armed[kind] !== key) {
      state.armed[kind] = key
      return Promise.resolve()
    }
    return act(kind, key, onPairings, action)
  }

  // One whole configuration made by `edit` from a fresh read, applied once.
  async function write(edit: (source: JsonObject) => JsonObject): Promise<void> {
    await applyFresh(ports, edit, { allowGatewayExposure: true })
  }

  // The gateway restarts to take the change; when it cannot, the reload shows the accounts as
  // the gateway has them.
  async function restart(): Promise<void> {
    try {
      await ports.restartGateway()
    } catch {
      // the reload after it shows what the gateway runs
    }
  }

  // Disarms, then reloads (and, for a change of the pairings, has the sidebar count again).
  async function reload(countNow: boolean): Promise<void> {
    if (disposed) return
    const reloading = load()
    if (countNow) ports.countPendingNow()
    await reloading
  }

  function logout(channel: string, accountId: string): Promise<void> {
    return twoStep('logout', armKey(channel, accountId), false, async () => {
      await ports.logout(channel, accountId)
      state.armed.logout = null
      await reload(false)
    })
  }

  function setAccess(channel: string, accountId: string, mode: AccessMode): Promise<void> {
    const account = rows.value.find((row) => row.id === channel)?.accounts.find((a) => a.id === accountId)
    if (account?.mode === mode) return Promise.resolve()
    return act('access', armKey(channel, accountId, mode), false, async () => {
      await write((source) => setAccessMode(source, channel, accountId, mode))
      await restart()
      await reload(false)
    })
  }

  // The plugin folder the page may have named for the channel (while the built-in plugins are
  // off), so that removing its last account takes that back too; none when it cannot be told.
  async function namedPlugin(channel: string): Promise<ChannelPlugin | null> {
    try {
      return await ports.channelPlugin(channel)
    } catch {
      return null
    }
  }

  function removeChannelAccount(channel: string, accountId: string): Promise<void> {
    return twoStep('removeAccount', armKey(channel, accountId), false, async () => {
      const plugin = await namedPlugin(channel)
      await write((source) => {
        const out = removeAccount(source, channel, accountId)
        // (the channel itself went with its last account)
        const gone = configuredAccount(source, channel, null) !== null && configuredAccount(out, channel, null) === null
        return plugin && gone ? withoutChannelPlugin(out, plugin.plugin, plugin.path) : out
      })
      await restart()
      state.armed.removeAccount = null
      await reload(false)
    })
  }

  function approve(channel: string, accountId: string, code: string): Promise<void> {
    return twoStep('approve', armKey(channel, accountId, code), true, async () => {
      await ports.pairingApprove(channel, code, pairingAccountId(accountId))
      state.armed.approve = null
      await reload(true)
    })
  }

  // A channel that does not run because the gateway starts without its built-in plugins: its
  // plugin named in the plugin settings, then the gateway restarted.
  function letRun(channel: string): Promise<void> {
    const plugin = state.stopped.find((c) => c.id === channel)?.plugin
    if (!plugin) return Promise.resolve()
    return act('letRun', armKey(channel), false, async () => {
      await write((source) => withChannelPlugin(source, plugin.plugin, plugin.path))
      await restart()
      await reload(false)
    })
  }

  function removeAuthorized(channel: string, accountId: string, sender: string): Promise<void> {
    return twoStep('removeSender', armKey(channel, accountId, sender), true, async () => {
      await write((source) => removeSender(source, channel, accountId, sender))
      state.armed.removeSender = null
      await reload(true)
    })
  }

  const isArmed = (kind: ArmKind, ...parts: string[]) => state.armed[kind] === armKey(...parts)
  const isBusy = (kind: string, ...parts: string[]) => state.busy === busyKey(kind, armKey(...parts))

  // ---- adding a channel -------------------------------------------------------------------------

  function closedForm(): AddForm {
    return { open: false, type: CHANNEL_TYPES[0], account: 'default', fields: {}, json: '{}', saving: false, error: null }
  }

  // The form says whether saving names the channel's plugin too (see saveAdd).
  function openAdd(): void {
    if (form.open) return
    Object.assign(form, closedForm(), { open: true })
    void builtinPluginsOff().then((off) => {
      if (!disposed) state.builtinPluginsOff = off
    })
  }

  // Closes the form and forgets what was typed in it.
  function cancelAdd(): void {
    if (!form.saving) Object.assign(form, closedForm())
  }

  async function saveAdd(): Promise<void> {
    if (!form.open || form.saving || state.busy !== null || disposed) return
    const input = addChannelInput(form.type, form.account, form.fields, form.json)
    if ('error' in input) {
      form.error = input.error
      return
    }
    form.error = null
    form.saving = true
    await act('add', '', false, async () => {
      try {
        // While the built-in plugins are off, a channel whose plugin comes with the gateway gets
        // it named too (the form says so), or it would not run.
        const pluginsOff = await builtinPluginsOff()
        state.builtinPluginsOff = pluginsOff
        const plugin = pluginsOff ? await ports.channelPlugin(input.channel) : null
        await write((source) => {
          const written = writeAccount(source, input.channel, input.accountId, input.values)
          return plugin ? withChannelPlugin(written, plugin.plugin, plugin.path) : written
        })
        await restart()
      } catch (e) {
        if (!disposed) form.error = configFailureText(e)
        return
      } finally {
        form.saving = false
      }
      Object.assign(form, closedForm())
      await reload(false)
    })
  }

  function dispose(): void {
    disposed = true
    loads.invalidate()
    pendingLoads.invalidate()
    scope.stop()
  }

  return {
    state,
    pending,
    form,
    rows,
    authorized,
    load,
    refresh,
    loadPending,
    showTab,
    showView,
    logout,
    setAccess,
    removeAccount: removeChannelAccount,
    approve,
    removeSender: removeAuthorized,
    letRun,
    isArmed,
    isBusy,
    openAdd,
    cancelAdd,
    saveAdd,
    dispose,
  }
}

export type ChannelsPage = ReturnType<typeof createChannelsPage>
