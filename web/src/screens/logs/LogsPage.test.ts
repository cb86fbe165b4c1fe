// @vitest-environment happy-dom
// The Logs page as drawn, on a scripted gateway: the rows and their columns, the filter and the
// footer, the empty and failure texts, the buttons, and the panel following the end of the log.
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { fakeGateway, type FakeAnswers, type FakeCommands } from '@/bridge/gateway.fixtures'
import { refused } from '@/config/config.fixtures'

let gateway = fakeGateway({})
vi.mock('@/bridge', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => gateway.invoke(cmd as never, args as never) }))

const { default: LogsPage } = await import('./LogsPage.vue')

let page: VueWrapper | null = null
afterEach(() => {
  page?.unmount()
  page = null
  vi.useRealTimers()
})

const FILE = '/tmp/openclaw/openclaw-2026-07-01.log'
const tail = (lines: string[]) => ({ file: FILE, cursor: 1, size: 1, lines })
const AT_140305 = new Date(2026, 6, 1, 14, 3, 5).toISOString()
const LINES = [
  JSON.stringify({ 0: '{"subsystem":"gw"}', 1: 'client connected', _meta: { name: '{"subsystem":"gw"}', date: AT_140305, logLevelName: 'INFO' } }),
  JSON.stringify({ time: AT_140305, level: 'error', message: 'send failed' }),
  'gateway starting',
]

async function show(answers: FakeAnswers, commands?: FakeCommands): Promise<VueWrapper> {
  gateway = fakeGateway(answers, commands)
  page = mount(LogsPage, { attachTo: document.body })
  await flushPromises()
  return page
}

const byId = (w: VueWrapper, id: string) => w.find(`[data-testid="${id}"]`)
const rows = (w: VueWrapper) => w.findAll('[data-testid="logs-line"]')
const disabled = (w: VueWrapper, id: string) => byId(w, id).attributes('disabled') !== undefined

describe('the Logs page', () => {
  it('draws a row per line with its time, coloured level, subsystem and message, or the raw text', async () => {
    const w = await show({ 'logs.tail': tail(LINES) })
    expect(w.find('[data-testid="settings-page-logs"]').exists()).toBe(true)
    const [first, second, third] = rows(w)
    expect(first?.findAll('span').map((s) => s.text())).toEqual(['14:03:05', 'INFO', 'gw', 'client connected'])
    expect(first?.find('.log__level').attributes('style')).toContain('color: #5eb1ef')
    expect(second?.findAll('span').map((s) => s.text())).toEqual(['14:03:05', 'ERROR', 'send failed'])
    expect(second?.find('.log__level').attributes('style')).toContain('color: #f87171')
    expect(third?.text()).toBe('gateway starting')
    expect(byId(w, 'logs-footer').text()).toBe('Showing last 3 lines.')
    expect(byId(w, 'logs-empty').exists()).toBe(false)
    expect(byId(w, 'logs-open').attributes('title')).toBe('Open log file on disk')
  })

  it('filters the rows as the user types and counts them against all lines in the footer', async () => {
    const w = await show({ 'logs.tail': tail(LINES) })
    const filter = byId(w, 'logs-filter')
    expect(filter.attributes('placeholder')).toBe('Filter…')
    await filter.setValue('  GW ')
    expect(rows(w).map((r) => r.text())).toEqual(['14:03:05INFOgwclient connected'])
    expect(byId(w, 'logs-footer').text()).toBe('Showing last 1 of 3 lines.')
    await filter.setValue('nothing like it')
    expect(rows(w)).toHaveLength(0)
    expect(byId(w, 'logs-empty').text()).toBe('No lines match the filter.')
    expect(byId(w, 'logs-footer').text()).toBe('Showing last 0 of 3 lines.')
  })

  it('says when there are no lines, and while the first load runs, with refresh disabled', async () => {
    let answer: (v: unknown) => void = () => {}
    const w = await show({ 'logs.tail': () => new Promise((resolve) => (answer = resolve)) })
    expect(byId(w, 'logs-empty').text()).toBe('Loading…')
    expect(disabled(w, 'logs-refresh')).toBe(true)
    expect(disabled(w, 'logs-open')).toBe(true)
    answer({ cursor: 0, size: 0, lines: [] })
    await flushPromises()
    expect(byId(w, 'logs-empty').text()).toBe('No log lines.')
    expect(disabled(w, 'logs-refresh')).toBe(false)
    expect(disabled(w, 'logs-open')).toBe(true)
  })

  it('shows a first failure in place of the lines, and a later one above the lines it keeps', async () => {
    let reply: unknown = refused('UNAVAILABLE', 'log read failed: Error: EACCES')
    const w = await show({ 'logs.tail': () => (typeof reply === 'string' ? Promise.reject(reply) : reply) })
    expect(byId(w, 'logs-error').text()).toContain("Couldn't load logs.")
    expect(byId(w, 'logs-error').text()).toContain('log read failed: Error: EACCES')
    expect(rows(w)).toHaveLength(0)

    reply = tail(LINES)
    await byId(w, 'logs-refresh').trigger('click')
    await flushPromises()
    expect(byId(w, 'logs-error').exists()).toBe(false)
    expect(rows(w)).toHaveLength(3)

    reply = refused('UNAVAILABLE', 'log read failed: Error: EIO')
    await byId(w, 'logs-refresh').trigger('click')
    await flushPromises()
    expect(byId(w, 'logs-error').text()).toBe('Refresh failed: log read failed: Error: EIO')
    expect(rows(w)).toHaveLength(3)
  })

  it('switches the automatic refresh, which ends when the page is left', async () => {
    vi.useFakeTimers()
    const w = await show({ 'logs.tail': tail(LINES) })
    const auto = byId(w, 'logs-auto')
    expect(auto.text()).toBe('Auto')
    await auto.trigger('click')
    expect(auto.text()).toBe('Auto · on')
    expect(auto.attributes('aria-pressed')).toBe('true')
    expect(byId(w, 'logs-footer').text()).toBe('Showing last 3 lines · refreshing every 4s.')
    await vi.advanceTimersByTimeAsync(8000)
    expect(gateway.calls).toHaveLength(3)

    w.unmount()
    page = null
    await vi.advanceTimersByTimeAsync(20000)
    expect(gateway.calls).toHaveLength(3)
  })

  it('opens the log file with the desktop opener', async () => {
    const opened: unknown[] = []
    const w = await show({ 'logs.tail': tail(LINES) }, (cmd, args) => {
      opened.push([cmd, args])
      return null
    })
    await byId(w, 'logs-open').trigger('click')
    expect(opened).toEqual([['open_path', { path: FILE }]])
  })

  it('stays at the end when the user was within 24 px of it, and stays put when scrolled up', async () => {
    let lines = LINES
    const w = await show({ 'logs.tail': () => tail(lines) })
    const panel = w.get('[role="log"]').element as HTMLElement
    // 100 px a row drawn, 1000 px for the first three
    const height = () => 700 + 100 * panel.querySelectorAll('[data-testid="logs-line"]').length
    Object.defineProperty(panel, 'scrollHeight', { configurable: true, get: height })
    Object.defineProperty(panel, 'clientHeight', { configurable: true, get: () => 200 })
    const refresh = async (more: string) => {
      lines = [...lines, more]
      await byId(w, 'logs-refresh').trigger('click')
      await flushPromises()
    }

    expect(height()).toBe(1000)
    panel.scrollTop = 1000 - 200 - 24
    await refresh('one more')
    expect(panel.scrollTop).toBe(1100)

    panel.scrollTop = 1100 - 200 - 25
    await refresh('and another')
    expect(panel.scrollTop).toBe(875)
  })
})

// The test DOM lays nothing out, so the wrapping is checked on what carries it: the row's cells
// and the panel's own style rules.
describe('a long line', () => {
  const panelStyle = (() => {
    const source = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'LogPanel.vue'), 'utf8')
    const css = source.slice(source.indexOf('<style'), source.indexOf('</style>'))
    const rules = new Map<string, Record<string, string>>()
    for (const [, selectors, body] of css.matchAll(/([^{}]+)\{([^}]*)\}/g)) {
      const declarations = Object.fromEntries(
        body!.split(';').flatMap((d) => (d.includes(':') ? [d.split(/:(.*)/s).slice(0, 2).map((x) => x.trim().replace(/\s+/g, ' '))] : [])),
      )
      for (const selector of selectors!.split(',')) {
        const name = selector.trim().replace(/^<style[^>]*>/, '').trim()
        rules.set(name, { ...rules.get(name), ...declarations })
      }
    }
    return (selector: string) => rules.get(selector) ?? {}
  })()

  const longToken = 'x'.repeat(400)
  const long = JSON.stringify({
    0: longToken,
    _meta: { name: `{"module":"${'agents/'.repeat(20)}runner"}`, date: 'uptime+123456789s', logLevelName: 'DEBUG' },
  })

  it('keeps the time and the level in columns of their own, and the subsystem with the message', async () => {
    const w = await show({ 'logs.tail': tail([long, LINES[1]!, 'gateway starting']) })
    const [first, second, raw] = rows(w)
    const cells = (row: typeof first) => row!.findAll(':scope > *').map((c) => c.classes()[0])
    expect(cells(first)).toEqual(['log__time', 'log__level', 'log__text'])
    expect(first!.get('.log__text').findAll('span').map((s) => s.classes()[0])).toEqual(['log__subsystem', 'log__message'])
    expect(first!.get('.log__message').text()).toBe(longToken)
    expect(cells(second)).toEqual(['log__time', 'log__level', 'log__text'])
    expect(cells(raw)).toEqual(['log__raw'])
  })

  it('is laid out on fixed time and level columns, the rest shrinking and breaking anywhere', () => {
    expect(panelStyle('.log__line')).toMatchObject({ display: 'grid', 'grid-template-columns': '8ch 5ch minmax(0, 1fr)', 'overflow-wrap': 'anywhere' })
    expect(panelStyle('.log__text')).toMatchObject({ 'min-width': '0' })
    expect(panelStyle('.log__raw')).toMatchObject({ 'grid-column': '1 / -1', 'min-width': '0' })
  })
})
