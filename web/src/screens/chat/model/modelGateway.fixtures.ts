// A scripted gateway for the model menu's tests: two models of the provider "velmora" (the
// second without reasoning), sessions by key, and calls that wait until a test releases them.
import { gatewayCallOf } from '@/bridge/gateway.fixtures'

export const CONV = 'agent:main:c1'

export interface Held {
  resolve(v: unknown): void
  reject(e: unknown): void
}

export class Gateway {
  calls: { cmd: string; method?: string; params?: unknown; args?: unknown }[] = []
  sessions = new Map<string, Record<string, unknown>>()
  held = new Map<string, Held[]>()
  failures = new Map<string, unknown>()
  // Answers that replace the built-in ones, by method or command.
  answers = new Map<string, unknown>()
  // Whether switch_session_model changes the session's model (else the gateway never reports it).
  switchTakes = true

  private holdNext: string[] = []

  // The next call of `name` waits until the test releases it.
  hold(name: string): void {
    if (!this.held.has(name)) this.held.set(name, [])
    this.holdNext.push(name)
  }

  invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    const call = gatewayCallOf(cmd, args)
    const method = call?.method
    const name = method ?? cmd
    this.calls.push({ cmd, method, params: call?.params, args })
    const at = this.holdNext.indexOf(name)
    if (at >= 0) {
      this.holdNext.splice(at, 1)
      return new Promise((resolve, reject) => this.held.get(name)!.push({ resolve, reject }))
    }
    if (this.failures.has(name)) throw this.failures.get(name)
    if (this.answers.has(name)) return this.answers.get(name)
    switch (name) {
      case 'models.list':
        return {
          models: [
            { id: 'glm-5.1', provider: 'velmora', name: 'glm-5.1' },
            { id: 'deepseek-v4-flash', provider: 'velmora', name: 'deepseek-v4-flash' },
          ],
        }
      case 'config.get':
        return {
          config: {
            agents: { defaults: { model: 'velmora/glm-5.1' } },
            models: {
              providers: {
                velmora: {
                  models: [
                    { id: 'glm-5.1', reasoning: true, compat: { supportedReasoningEfforts: ['none', 'low', 'medium', 'high'] } },
                    { id: 'deepseek-v4-flash', reasoning: false },
                  ],
                },
              },
            },
          },
        }
      case 'sessions.describe':
        return { session: this.sessions.get((call?.params as { key: string }).key) ?? null }
      case 'switch_session_model': {
        if (this.switchTakes) {
          const [provider, model] = (args.modelRef as string).split('/')
          this.sessions.set(args.sessionKey as string, { modelProvider: provider, model })
        }
        return null
      }
      case 'refresh_account_models':
        return false
      default:
        throw new Error(`unexpected ${name}`)
    }
  }

  release(name: string, value: unknown): void {
    this.held.get(name)!.shift()!.resolve(value)
  }
  count(name: string): number {
    return this.calls.filter((c) => (c.method ?? c.cmd) === name).length
  }
}
