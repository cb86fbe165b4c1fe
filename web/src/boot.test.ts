// Boot routing and the sign-out guard, with the bridge replaced by a scripted one.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import type { AuthToken } from './bridge'

const answers = new Map<string, () => Promise<unknown>>()
const calls: string[] = []
vi.mock('./bridge', () => ({
  invoke: vi.fn((cmd: string) => {
    calls.push(cmd)
    const answer = answers.get(cmd)
    return answer ? answer() : Promise.reject(`Command ${cmd} not found`)
  }),
}))

const { checkSignIn, guardSignOut } = await import('./boot')
const { routeStore, navigate } = await import('./stores/route')
const { signInStore, signOut, accountModels, seedSignInForTest, setAccountModelsRefreshed } = await import('./stores/signIn')

const token: AuthToken = { access_token: 'a', refresh_token: 'r', expires_at: 2_000_000_000, user_display_name: 'Ann' }
const settle = () => new Promise((r) => setTimeout(r, 0))
let stopGuard: () => void

beforeEach(() => {
  answers.clear()
  calls.length = 0
  seedSignInForTest({ user: null, ready: false })
  navigate('login')
  stopGuard = guardSignOut()
})
afterEach(() => stopGuard())

describe('boot', () => {
  it.each([
    ['signed in with a token', true, token, 'provision'],
    ['signed in but no token stored', true, null, 'login'],
    ['not signed in', false, null, 'login'],
  ])('%s → %s', async (_name, authenticated, stored, route) => {
    answers.set('is_authenticated', async () => authenticated)
    answers.set('current_auth_token', async () => stored)
    answers.set('refresh_session_if_needed', () => new Promise(() => {})) // never answers
    await checkSignIn()
    expect(signInStore.ready).toBe(true)
    expect(routeStore.current).toBe(route)
  })

  // What a signed-in start needs next (the dashboard's chunk, the list's head) is asked for as soon
  // as the check says someone is signed in, before the token is read; never for anyone else.
  it.each([
    ['signed in', async () => true, ['is_authenticated', 'early', 'current_auth_token']],
    ['not signed in', async () => false, ['is_authenticated']],
    ['the check failing', () => Promise.reject('keyring locked'), ['is_authenticated']],
  ])('%s: the early requests come in order %j', async (_name, authenticated, order) => {
    answers.set('is_authenticated', authenticated)
    answers.set('current_auth_token', async () => token)
    answers.set('refresh_session_if_needed', () => new Promise(() => {}))
    await checkSignIn(() => calls.push('early'))
    expect(calls.filter((c) => c !== 'refresh_session_if_needed')).toEqual(order)
  })

  it('counts a failing sign-in check as signed out', async () => {
    answers.set('is_authenticated', async () => true)
    answers.set('current_auth_token', () => Promise.reject('keyring locked'))
    await checkSignIn()
    expect([signInStore.ready, signInStore.user, routeStore.current]).toEqual([true, null, 'login'])
  })

  it('keeps the page free of the tokens themselves', async () => {
    answers.set('is_authenticated', async () => true)
    answers.set('current_auth_token', async () => token)
    await checkSignIn()
    expect(signInStore.user).toEqual({ displayName: 'Ann', expiresAt: 2_000_000_000 })
    expect(JSON.stringify(signInStore)).not.toContain('"a"')
  })

  it('goes back to sign-in when the session refresh finds the sign-in gone', async () => {
    let finishRefresh: (v: AuthToken | null) => void = () => {}
    answers.set('is_authenticated', async () => true)
    answers.set('current_auth_token', async () => token)
    answers.set('refresh_session_if_needed', () => new Promise((r) => (finishRefresh = r)))
    await checkSignIn()
    expect(routeStore.current).toBe('provision')
    finishRefresh(null)
    await settle()
    await nextTick()
    expect(routeStore.current).toBe('login')
  })

  it('keeps the stored user when the session refresh fails', async () => {
    answers.set('is_authenticated', async () => true)
    answers.set('current_auth_token', async () => token)
    answers.set('refresh_session_if_needed', () => Promise.reject('backend unreachable'))
    await checkSignIn()
    await settle()
    expect([signInStore.user?.displayName, routeStore.current]).toEqual(['Ann', 'provision'])
  })
})

describe('sign-out', () => {
  it('forgets the user and the model refresh even when logout fails, then reports the failure', async () => {
    seedSignInForTest({ ready: true, user: { displayName: 'Ann', expiresAt: null } })
    navigate('dashboard')
    setAccountModelsRefreshed(true)
    answers.set('logout', () => Promise.reject('keyring locked'))
    await expect(signOut()).rejects.toBe('keyring locked')
    await nextTick()
    expect([signInStore.user, accountModels.refreshed, routeStore.current]).toEqual([null, false, 'login'])
  })

  it('leaves the first screen alone before the sign-in check has finished', async () => {
    navigate('provision')
    await nextTick()
    expect(routeStore.current).toBe('provision')
  })
})
