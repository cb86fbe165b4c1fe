// Scripted gateways for the configuration modules' tests: `config.get` replies built from a
// source view, answers given in turn, and the ports bound to `fakeGateway()` with the real timer
// (tests run it under fake timers).
import { fakeGateway, type FakeAnswers } from '@/bridge/gateway.fixtures'
import type { ConfigGetReply } from '@/bridge/gatewayMethodMap'
import { configPorts, type ConfigPorts } from './ports'

export const NOW = new Date('2026-07-01T10:00:00Z')

// A healthy reply whose source view (and view in force) is `source`.
export function configReply(source: Record<string, unknown>, hash = 'h1', over: Partial<ConfigGetReply> = {}): ConfigGetReply {
  return {
    hash,
    path: '/home/ann/.openclaw/openclaw.json',
    exists: true,
    valid: true,
    issues: [],
    legacyIssues: [],
    sourceConfig: structuredClone(source),
    config: structuredClone(source),
    ...over,
  }
}

// Agents without a profile of their own under the global profile "minimal".
export function minimalAgents(ids: string[], hash = 'h1'): ConfigGetReply {
  return configReply({ agents: { list: ids.map((id) => ({ id })) }, tools: { profile: 'minimal' } }, hash)
}

// An answer that gives `answers` one after another, the last one again and again; an Error or a
// text among them is a refusal.
export function inTurn(...answers: unknown[]): () => unknown {
  let next = 0
  return () => {
    const answer = answers[Math.min(next++, answers.length - 1)]
    if (answer instanceof Error || typeof answer === 'string') throw answer
    return answer
  }
}

export const refused = (code: string, message: string) => `backend error (0): ${JSON.stringify({ code, message })}`

export function scripted(answers: FakeAnswers): { ports: ConfigPorts; calls: ReturnType<typeof fakeGateway>['calls'] } {
  const gateway = fakeGateway(answers)
  return { ports: { ...configPorts(gateway.invoke), now: () => NOW }, calls: gateway.calls }
}

// The methods of the calls, in order.
export const methods = (calls: { method: string }[]) => calls.map((c) => c.method)
