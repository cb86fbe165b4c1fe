// The model menu's state: loading the gateway's models, configuration and session for the open
// conversation (or for the agent whose next conversation it is), switching the session to
// another model and waiting until the gateway reports it, and the account's model refresh of
// the first menu after start-up or sign-out.
//
// A load's answer counts only while no newer load started; a switch's only while no newer load
// or switch started.
import { reactive } from 'vue'
import { gatewayMethods, type GatewayMethods } from '@/bridge/gateway'
import type { Invoke } from '@/bridge/typed'
import { failureText } from '@/i18n'
import { Newest, type Ticket } from '@/logic/newest'
import { capabilityOf, isSessionMissing, modelInForce, modelRows, sessionModel, type Capability, type ModelRow } from './modelMenu'
import { pendingModels, type PendingModels } from './pendingModels'
import { isObject } from '@/logic/objects'

export const MODEL_UNCONFIRMED = 'The gateway did not confirm the selected model in time'

// Whose model the menu shows: the open conversation's, else the agent's next conversation's.
export interface PickerTarget {
  conversationId: string | null
  agentId: string
}

export interface PickerOptions {
  invoke: Invoke
  target: () => PickerTarget
  // Receives what the model in force can do, each time that model changes.
  capability: (capability: Capability) => void
  pending?: PendingModels
  confirmIntervalMs?: number
  confirmLimitMs?: number
  retryAttempts?: number
  retryGapMs?: number
}

export type LoadOutcome = 'loaded' | 'failed' | 'superseded'

const member = (v: unknown, key: string): unknown => (isObject(v) ? v[key] : undefined)

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

export class ModelPicker {
  readonly state = reactive({
    loading: false,
    rows: [] as ModelRow[],
    inForce: null as string | null,
    // The last failure of a load or switch, shown as the button's tooltip.
    error: null as string | null,
    switching: false,
    // The account's model refresh is running (it restarts the local gateway when the
    // account's models changed).
    syncing: false,
  })

  private readonly loads = new Newest()
  private readonly switches = new Newest()
  private providers: unknown = null
  private disposed = false
  private readonly pending: PendingModels
  private readonly gateway: GatewayMethods
  private readonly confirmIntervalMs: number
  private readonly confirmLimitMs: number
  private readonly retryAttempts: number
  private readonly retryGapMs: number

  constructor(private readonly options: PickerOptions) {
    this.pending = options.pending ?? pendingModels
    this.gateway = gatewayMethods(options.invoke)
    this.confirmIntervalMs = options.confirmIntervalMs ?? 300
    this.confirmLimitMs = options.confirmLimitMs ?? 8_000
    this.retryAttempts = options.retryAttempts ?? 4
    this.retryGapMs = options.retryGapMs ?? 500
  }

  dispose(): void {
    this.disposed = true
    this.loads.invalidate()
    this.switches.invalidate()
  }

  // The session of a conversation, or null when the gateway has none yet.
  private async describe(conversationId: string): Promise<unknown> {
    try {
      const reply = await this.gateway.sessionsDescribe(conversationId)
      return member(reply, 'session') ?? null
    } catch (e) {
      if (isSessionMissing(e)) return null
      throw e
    }
  }

  private setInForce(ref: string | null): void {
    this.state.inForce = ref
    this.options.capability(capabilityOf(ref, this.providers))
  }

  async load(): Promise<LoadOutcome> {
    if (this.disposed) return 'superseded'
    const current = this.loads.take()
    this.switches.invalidate()
    const target = this.options.target()
    // A pick that a first message applies while this load runs still counts for it.
    const pendingAtStart = this.pending.get(target.agentId)
    this.state.loading = true
    try {
      const [models, config, session] = await Promise.all([
        this.gateway.modelsList(),
        this.gateway.configGet(),
        target.conversationId ? this.describe(target.conversationId) : Promise.resolve(null),
      ])
      if (!current()) return 'superseded'
      const cfg = member(config, 'config')
      this.providers = member(member(cfg, 'models'), 'providers') ?? null
      const defaults = member(member(cfg, 'agents'), 'defaults') ?? member(member(config, 'agents'), 'defaults')
      this.state.rows = modelRows(member(models, 'models'))
      this.setInForce(modelInForce(session, this.pending.get(target.agentId) ?? pendingAtStart, defaults))
      this.state.error = null
      return 'loaded'
    } catch (e) {
      if (!current()) return 'superseded'
      console.warn('[models] loading the model menu failed', e)
      this.state.error = failureText(e)
      return 'failed'
    } finally {
      if (current()) this.state.loading = false
    }
  }

  // Loads until one load succeeds, a few times apart; stops when another load took over.
  async retryLoad(): Promise<void> {
    for (let attempt = 0; attempt < this.retryAttempts; attempt++) {
      if (attempt > 0) {
        const quiet = this.loads.observe()
        await sleep(this.retryGapMs)
        if (this.disposed || !quiet()) return
      }
      if ((await this.load()) !== 'failed') return
    }
  }

  // The first menu after start-up or sign-out brings the account's models into the gateway's
  // configuration; when that rewrote it (and restarted the local gateway), the menu loads again.
  async syncAccountModels(): Promise<void> {
    this.state.syncing = true
    let rewritten = false
    try {
      rewritten = (await this.options.invoke('refresh_account_models')) === true
    } catch (e) {
      console.debug('[models] account model refresh failed', e)
    } finally {
      this.state.syncing = false
    }
    if (rewritten && !this.disposed) await this.retryLoad()
  }

  // The user picked a model: for the next conversation of the agent it is kept until that
  // conversation's first message; an open conversation's session is switched at once.
  async choose(ref: string): Promise<void> {
    if (this.state.switching || ref === '' || this.disposed) return
    const target = this.options.target()
    if (!target.conversationId) {
      this.pending.set(target.agentId, ref)
      this.state.error = null
      this.setInForce(ref)
      return
    }
    const conversationId = target.conversationId
    const current = this.switches.take()
    this.state.switching = true
    try {
      await this.options.invoke('switch_session_model', { sessionKey: conversationId, modelRef: ref })
      const confirmed = await this.confirm(conversationId, ref, current)
      if (!current()) return
      if (!confirmed) {
        this.state.error = MODEL_UNCONFIRMED
        return
      }
      this.state.error = null
      this.setInForce(ref)
    } catch (e) {
      if (!current()) return
      console.warn('[models] model switch failed', e)
      this.state.error = failureText(e)
    } finally {
      this.state.switching = false
    }
  }

  // Reads the session until it reports the model, for a limited time; false when it never did
  // (or the switch was superseded).
  private async confirm(conversationId: string, ref: string, current: Ticket): Promise<boolean> {
    const started = Date.now()
    for (;;) {
      if (!current()) return false
      try {
        if (sessionModel(await this.describe(conversationId)) === ref) return true
      } catch (e) {
        console.debug('[models] reading the session back failed', e)
      }
      const left = this.confirmLimitMs - (Date.now() - started)
      if (left <= 0) return false
      await sleep(Math.min(this.confirmIntervalMs, left))
    }
  }
}
