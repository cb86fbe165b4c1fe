// Every store's state is read-only outside its store: each write below fails the type check (an
// unused `@ts-expect-error` fails it too, so a store exported writable again is caught there),
// and at run time the write is refused and the state stays as it was.
import { afterEach, beforeEach, expect, it, vi } from 'vitest'

// The conversation store's changes call the shell; none here.
vi.mock('@/bridge', () => ({ invoke: vi.fn() }))
import { activityStore } from './activity'
import { agentsStore } from './agents'
import { appStore } from './app'
import { conversationsStore } from './conversations'
import { gatewayRestart, gatewayStore } from './gateway'
import { localeStore } from './locale'
import { navStore } from './nav'
import { preferencesStore } from './preferences'
import { routeStore } from './route'
import { signInStore } from './signIn'
import { unreadStore } from './unread'
import { updateStore } from './updates'

let warn: ReturnType<typeof vi.spyOn>
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => warn.mockRestore())

// [store, the write, what it would change]
const writes: Array<[string, () => unknown, () => unknown]> = [
  // @ts-expect-error read-only outside the store
  ['activity', () => (activityStore.stale = true), () => activityStore.stale],
  // @ts-expect-error read-only outside the store
  ['activity running', () => activityStore.runningIds.add('c1'), () => activityStore.runningIds.size],
  // @ts-expect-error read-only outside the store
  ['agents', () => (agentsStore.defaultId = 'ops'), () => agentsStore.defaultId],
  // @ts-expect-error read-only outside the store
  ['app', () => (appStore.version = '9.9.9'), () => appStore.version],
  // @ts-expect-error read-only outside the store
  ['conversations', () => (conversationsStore.activeId = 'c1'), () => conversationsStore.activeId],
  // @ts-expect-error read-only outside the store
  ['conversation list', () => conversationsStore.items.push({ id: 'c1' }), () => conversationsStore.items.length],
  // @ts-expect-error read-only outside the store
  ['gateway', () => (gatewayStore.connected = true), () => gatewayStore.connected],
  // @ts-expect-error read-only outside the store
  ['gateway restart', () => (gatewayRestart.restarting = true), () => gatewayRestart.restarting],
  // @ts-expect-error read-only outside the store
  ['locale', () => (localeStore.locale = 'zh-Hans'), () => localeStore.locale],
  // @ts-expect-error read-only outside the store
  ['nav', () => (navStore.taskQuery = 'tax'), () => navStore.taskQuery],
  // @ts-expect-error read-only outside the store
  ['preferences', () => (preferencesStore.effort = 'high'), () => preferencesStore.effort],
  // @ts-expect-error read-only outside the store
  ['route', () => (routeStore.current = 'dashboard'), () => routeStore.current],
  // @ts-expect-error read-only outside the store
  ['sign-in', () => (signInStore.ready = true), () => signInStore.ready],
  // @ts-expect-error read-only outside the store
  ['unread', () => unreadStore.conversationIds.push('c1'), () => unreadStore.conversationIds.length],
  // @ts-expect-error read-only outside the store
  ['updates', () => (updateStore.state.phase = 'installed'), () => updateStore.state.phase],
]

it.each(writes)('%s: a write from outside is refused', (_, write, read) => {
  const before = read()
  write()
  expect(read()).toEqual(before)
  expect(warn).toHaveBeenCalled()
})
