// The Skills page's model on a scripted gateway: what a load keeps, what the dialog prepares,
// what a switch, an install and a save send and show, and that only one of them runs at a time.
import { describe, expect, it } from 'vitest'
import { fakeGateway, type FakeAnswers } from '@/bridge/gateway.fixtures'
import type { SkillStatus } from '@/bridge/gatewayMethodMap'
import { refused } from '@/config/config.fixtures'
import { createSkillsPage, skillsPorts } from './skillsModel'

const gemini: SkillStatus = {
  name: 'gemini',
  skillKey: 'gemini-cli',
  description: 'Ask Gemini',
  eligible: false,
  primaryEnv: 'GEMINI_API_KEY',
  requirements: { env: ['GEMINI_API_KEY', 'GEMINI_MODEL'] },
  missing: { bins: ['gemini'], anyBins: [], env: ['GEMINI_API_KEY'] },
  install: [{ id: 'node-0', kind: 'node', label: 'Install @google/gemini-cli (npm)' }],
}
const weather: SkillStatus = { name: 'weather', skillKey: 'weather', eligible: true, missing: { env: ['WX_TOKEN'] } }

// A promise the test settles.
function held<T = unknown>() {
  let resolve: (v: T) => void = () => {}
  let reject: (e: unknown) => void = () => {}
  const promise = new Promise<T>((yes, no) => {
    resolve = yes
    reject = no
  })
  return { promise, resolve, reject }
}

async function page(answers: FakeAnswers = {}, skills: SkillStatus[] = [gemini, weather]) {
  const gateway = fakeGateway({ 'skills.status': { skills }, 'skills.update': { ok: true }, 'skills.install': { ok: true }, ...answers })
  const model = createSkillsPage(skillsPorts(gateway.invoke))
  await model.load()
  gateway.calls.length = 0
  return { model, calls: gateway.calls }
}

const sent = (calls: { method: string; params: unknown }[]) => calls.filter((c) => c.method !== 'skills.status')

describe('the list', () => {
  it('keeps what it showed when a reload fails, and says why', async () => {
    let fail = false
    const { model } = await page({
      'skills.status': () => {
        if (fail) throw refused('UNAVAILABLE', 'gateway restarting')
        return { skills: [gemini, weather] }
      },
    })
    fail = true
    await model.load()
    expect(model.state.skills.map((s) => s.name)).toEqual(['gemini', 'weather'])
    expect(model.state.loadError).toBe('gateway restarting')
    fail = false
    await model.load()
    expect(model.state.loadError).toBeNull()
  })
})

describe('the dialog', () => {
  it('opens empty: no error, no "Saved", no key, one blank field per required variable', async () => {
    const { model } = await page({ 'skills.update': () => Promise.reject(refused('INVALID_REQUEST', 'bad env')) })
    model.open('gemini')
    model.dialog.apiKey = 'sk-typed'
    model.dialog.env.GEMINI_MODEL = 'pro'
    await model.save()
    expect(model.dialog.error).not.toBeNull()

    model.open('weather')
    expect(model.dialog).toMatchObject({ name: 'weather', apiKey: '', error: null, saved: false, envNames: ['WX_TOKEN'], env: { WX_TOKEN: '' } })
    model.open('gemini')
    expect(model.dialog).toMatchObject({ apiKey: '', envNames: ['GEMINI_API_KEY', 'GEMINI_MODEL'], env: { GEMINI_API_KEY: '', GEMINI_MODEL: '' } })
  })

  it('saves the trimmed key and values, then clears the key, shows "Saved" and reads the list again', async () => {
    const { model, calls } = await page()
    model.open('gemini')
    model.dialog.apiKey = ' sk-1 '
    model.dialog.env.GEMINI_MODEL = ' pro '
    await model.save()
    expect(calls.map((c) => c.method)).toEqual(['skills.update', 'skills.status'])
    expect(calls[0]?.params).toEqual({ skillKey: 'gemini-cli', apiKey: 'sk-1', env: { GEMINI_MODEL: 'pro' } })
    expect(model.dialog).toMatchObject({ apiKey: '', saved: true, error: null, env: { GEMINI_API_KEY: '', GEMINI_MODEL: ' pro ' } })
  })

  it('keeps the key and the values typed when a save fails, and shows why after "Couldn\'t save"', async () => {
    const { model, calls } = await page({ 'skills.update': () => Promise.reject(refused('INVALID_REQUEST', 'invalid skills.update params')) })
    model.open('gemini')
    model.dialog.apiKey = 'sk-1'
    model.dialog.env.GEMINI_MODEL = 'pro'
    await model.save()
    expect(model.dialog).toMatchObject({
      apiKey: 'sk-1',
      env: { GEMINI_MODEL: 'pro' },
      saved: false,
      error: { what: 'skills.saveFailed', text: 'invalid skills.update params' },
    })
    expect(sent(calls)).toHaveLength(1)
    expect(calls.map((c) => c.method)).not.toContain('skills.status')
  })

  it.each<[string, SkillStatus, boolean]>([
    ['turns a disabled skill on', { ...weather, disabled: true, eligible: false }, true],
    ['turns an enabled skill off', weather, false],
  ])('the switch %s and reads the list again', async (_, skill, enabled) => {
    const { model, calls } = await page({}, [skill])
    model.open('weather')
    await model.toggle()
    expect(calls).toEqual([
      { method: 'skills.update', params: { skillKey: 'weather', enabled } },
      { method: 'skills.status', params: {} },
    ])
  })

  it('runs the installer by name and id with no time-out, and reads the list again', async () => {
    const { model, calls } = await page()
    model.open('gemini')
    await model.install('node-0')
    expect(calls[0]).toEqual({ method: 'skills.install', params: { name: 'gemini', installId: 'node-0' } })
    expect(calls[1]?.method).toBe('skills.status')
    expect(model.dialog.error).toBeNull()
  })

  it.each<[string, FakeAnswers['skills.install'], string]>([
    ['a reply that says it failed', { ok: false, message: 'npm exited with code 1' }, 'npm exited with code 1'],
    ['a refusal, in the gateway’s words', () => Promise.reject(refused('UNAVAILABLE', 'Command timed out after 300000ms')), 'Command timed out after 300000ms'],
    ['a lost connection, in the user’s words', () => Promise.reject(new Error('ECONNREFUSED')), "Can't reach the local gateway"],
  ])('shows %s after "Install failed" and keeps the dialog open', async (_, answer, text) => {
    const { model, calls } = await page({ 'skills.install': answer })
    model.open('gemini')
    await model.install('node-0')
    expect(model.dialog.name).toBe('gemini')
    expect(model.dialog.error?.what).toBe('skills.installFailed')
    expect(model.dialog.error?.text).toContain(text)
    expect(calls.map((c) => c.method)).toEqual(['skills.install'])
    expect(model.running.action).toBeNull()
  })

  it('ignores a second switch, install or save while one runs', async () => {
    const install = held()
    const { model, calls } = await page({ 'skills.install': () => install.promise })
    model.open('gemini')
    const first = model.install('node-0')
    expect(model.running.action).toEqual({ kind: 'install', name: 'gemini', installId: 'node-0' })
    model.dialog.apiKey = 'sk-1'
    await Promise.all([model.install('node-0'), model.toggle(), model.save()])
    model.close()
    model.open('weather')
    await model.toggle()
    expect(sent(calls)).toEqual([{ method: 'skills.install', params: { name: 'gemini', installId: 'node-0' } }])

    install.resolve({ ok: true })
    await first
    expect(model.running.action).toBeNull()
    await model.toggle()
    expect(sent(calls).map((c) => c.method)).toEqual(['skills.install', 'skills.update'])
  })

  it('shows an outcome only in the dialog that started it', async () => {
    const install = held()
    const { model } = await page({ 'skills.install': () => install.promise })
    model.open('gemini')
    const running = model.install('node-0')
    model.close()
    model.open('weather')
    install.resolve({ ok: false, message: 'npm exited with code 1' })
    await running
    expect(model.dialog).toMatchObject({ name: 'weather', error: null })
  })
})
