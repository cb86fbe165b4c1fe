// @vitest-environment happy-dom
// The marketplace as drawn, on a scripted gateway and a catalogue of a few personas made here:
// the chips and the search, the tiles with what they offer, a recruit and a failed one, found by
// the test ids the window tests use.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { GatewayAgent } from '@/bridge/gatewayMethodMap'
import { refused } from '@/config/config.fixtures'
import type { PersonaRecord } from '@/marketplace/loadCatalogue'
import { agentsGateway, type GatewaySetup } from '@/testing/agentsGateway'

let gateway = agentsGateway()
vi.mock('@/bridge', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => gateway.invoke(cmd as never, args as never) }))

const persona = (id: string, name: string, division: string, description: string, emoji = ''): PersonaRecord => ({
  id,
  name,
  emoji,
  division,
  description,
  vibe: '',
  color: 'blue',
  content: `# ${name}`,
  specialty: '',
  whenToUse: '',
})
const catalogue: PersonaRecord[] = [
  persona('testing-api-tester', 'API Tester', 'Testing', 'Checks every endpoint.', '🧪'),
  persona('academic-historian', 'Historian', 'Academic', 'Reads the archives.', '📜'),
  persona('game-designer', 'Game Designer', 'Game Development', 'Designs the loops.'),
]
const loadCatalogue = vi.fn(async () => catalogue)
vi.mock('@/marketplace/loadCatalogue', () => ({ loadCatalogue: () => loadCatalogue() }))

const { default: MarketplacePage } = await import('./MarketplacePage.vue')

let page: VueWrapper | null = null
afterEach(() => {
  page?.unmount()
  page = null
  vi.useRealTimers()
  localStorage.clear()  // the recruits started, which the page keeps there
})

async function show(setup: GatewaySetup = {}): Promise<VueWrapper> {
  vi.useFakeTimers()
  gateway = agentsGateway(setup)
  page = mount(MarketplacePage, { attachTo: document.body })
  await settle()
  return page
}

async function settle(): Promise<void> {
  await vi.runAllTimersAsync()
  await flushPromises()
}

const byId = (w: VueWrapper, id: string) => w.find(`[data-testid="${id}"]`)
const tiles = (w: VueWrapper) => w.findAll('[data-testid^="market-tile-"]').map((t) => t.attributes('data-testid')!.slice('market-tile-'.length))
const offer = (w: VueWrapper, id: string) =>
  w.get(`[data-testid="market-tile-${id}"]`).find('[data-testid^="market-recruit"], [data-testid^="market-finish"], [data-testid^="market-installed"]').attributes('data-testid')

describe('the marketplace', () => {
  it('shows the chips in Chinese, the tiles with their summary, and filters by division and query', async () => {
    const w = await show()
    expect(byId(w, 'page-marketplace').exists()).toBe(true)
    const chips = w.findAll('[data-testid^="market-chip-"]')
    expect(chips.map((c) => [c.attributes('data-testid'), c.text()])).toEqual([
      ['market-chip-all', 'All'],
      ['market-chip-Academic', '学术研究'],
      ['market-chip-Game Development', '游戏开发'],
      ['market-chip-Testing', '测试质量'],
    ])
    expect(tiles(w)).toEqual(['testing-api-tester', 'academic-historian', 'game-designer'])
    const designer = byId(w, 'market-tile-game-designer').text()
    expect(designer).toContain('🤖')
    expect(designer).toContain('游戏开发')
    expect(designer).toContain('中文说明：擅长游戏机制')
    expect(byId(w, 'market-count').text()).toBe('3 of 3')

    await byId(w, 'market-chip-Academic').trigger('click')
    expect(tiles(w)).toEqual(['academic-historian'])
    await byId(w, 'market-search').setValue('endpoint')
    expect(tiles(w)).toEqual([])
    expect(byId(w, 'market-empty').text()).toBe('No agents match.')
    await byId(w, 'market-chip-all').trigger('click')
    expect(tiles(w)).toEqual(['testing-api-tester'])
    expect(byId(w, 'market-count').text()).toBe('1 of 3')
  })

  it("offers Installed or Recruit by the agents on the gateway; Recruit into the user's own agent asks first", async () => {
    const agents: GatewayAgent[] = [
      { id: 'main', name: 'Main' },
      { id: 'tester', name: 'tester', identity: { name: 'API Tester' } },
      { id: 'academic-historian', name: 'academic-historian', identity: { name: 'My notes' } },
    ]
    const w = await show({ agents })
    expect(catalogue.map((p) => offer(w, p.id))).toEqual(['market-installed', 'market-recruit', 'market-recruit'])
    await w.get('[data-testid="market-tile-academic-historian"] [data-testid="market-recruit"]').trigger('click')
    await settle()
    const dialog = () => document.querySelector('[data-testid="market-replace-dialog"]')
    expect(dialog()?.textContent).toContain('Turn “My notes” into Historian?')
    expect(dialog()?.textContent).toContain('You already have an agent with the id “academic-historian”: “My notes”.')
    expect(gateway.calls.filter((c) => c.method !== 'agents.list' && c.method !== 'config.get')).toEqual([])
    ;(document.querySelector('[data-testid="market-replace-confirm"]') as HTMLElement).click()
    await settle()
    expect(dialog()).toBeNull()
    expect(gateway.calls.find((c) => c.method === 'agents.update')?.params).toEqual({ agentId: 'academic-historian', name: 'Historian' })
  })

  it('recruits from the tile; the tile then shows Installed', async () => {
    const w = await show()
    await w.get('[data-testid="market-tile-game-designer"] [data-testid="market-recruit"]').trigger('click')
    await settle()
    expect(gateway.calls.find((c) => c.method === 'agents.create')?.params).toEqual({ name: 'game-designer', workspace: '~/game-designer' })
    expect(gateway.calls.find((c) => c.method === 'agents.files.set')?.params).toEqual({ agentId: 'game-designer', name: 'SOUL.md', content: '# Game Designer' })
    expect(offer(w, 'game-designer')).toBe('market-installed')
    expect(byId(w, 'market-error').exists()).toBe(false)
  })

  it('shows a failed recruit above the list and offers Finish', async () => {
    const w = await show()
    gateway.refuse('agents.update', refused('UNAVAILABLE', 'gateway restarting'))
    await w.get('[data-testid="market-tile-academic-historian"] [data-testid="market-recruit"]').trigger('click')
    await settle()
    expect(byId(w, 'market-error').text()).toBe('gateway restarting')
    expect(offer(w, 'academic-historian')).toBe('market-finish')
  })

  it('says why the catalogue could not be loaded', async () => {
    loadCatalogue.mockRejectedValueOnce(new Error('Failed to fetch dynamically imported module'))
    const w = await show()
    expect(byId(w, 'market-load-error').text()).toContain("Couldn't load the marketplace.")
    expect(byId(w, 'market-load-error').text()).toContain('Failed to fetch dynamically imported module')
    expect(tiles(w)).toEqual([])
  })
})
