// The marketplace's rules as tables: the Chinese summary (first row that matches, else the
// division's sentence), the division chips, what the search looks in, and what a tile offers.
import { describe, expect, it } from 'vitest'
import {
  DIVISION_NAMES,
  chineseSummary,
  divisionChips,
  divisionName,
  parseStartedRecruits,
  tileOffer,
  visibleRecords,
  type MarketRecord,
  type StartedRecruits,
  type TileOffer,
} from './marketRules'

const record = (over: Partial<MarketRecord>): MarketRecord => ({
  id: 'x',
  name: 'X',
  emoji: '🧪',
  division: 'Engineering',
  description: '',
  vibe: '',
  color: 'blue',
  specialty: '',
  whenToUse: '',
  ...over,
})

const DEVOPS = '中文说明：擅长部署、云基础设施和稳定性保障，适合处理环境、发布、监控和运维问题。'
const FRONTEND = '中文说明：擅长前端页面、交互实现和浏览器端工程，适合处理界面开发与前端问题。'
const BACKEND = '中文说明：擅长后端服务、接口设计和业务逻辑实现，适合处理服务端开发与系统集成。'

describe('the Chinese summary', () => {
  it.each<[string, Partial<MarketRecord>, string]>([
    ['only "kubernetes"', { id: 'ops-helper', name: 'Cluster Keeper', description: 'Keeps Kubernetes clusters healthy.' }, DEVOPS],
    ['"react" and "api" (the earlier row wins)', { id: 'builder', name: 'Builder', description: 'Wires React screens to the API.' }, FRONTEND],
    ['"api" alone', { id: 'builder', name: 'Builder', description: 'Designs the API.' }, BACKEND],
    ['a pattern inside a word, in the id', { id: 'vuex-tamer', name: 'Store Tamer', description: 'Keeps state tidy.' }, FRONTEND],
    ['a pattern in the vibe', { id: 'n', name: 'N', description: 'Plain.', vibe: 'Ship it on Docker.' }, DEVOPS],
  ])('for a record matching %s', (_, over, summary) => {
    expect(chineseSummary(record(over))).toBe(summary)
  })

  it.each<[string, string]>([
    ['Sales', '销售增长'],
    ['Unknown Division', 'Unknown Division'],
  ])('without a match is the %s division sentence', (division, chinese) => {
    const quiet = record({ id: 'plain', name: 'Plain', division, description: 'Does one thing well.', vibe: 'Calm.' })
    expect(chineseSummary(quiet)).toBe(`中文说明：这是一个${chinese}方向的专业智能体，适合在招募前判断它是否能帮你处理当前任务。`)
  })

  it('names all thirteen divisions in Chinese', () => {
    expect(Object.keys(DIVISION_NAMES)).toHaveLength(13)
    expect(divisionName('Game Development')).toBe('游戏开发')
  })
})

const records: MarketRecord[] = [
  record({ id: 'testing-api-tester', name: 'API Tester', division: 'Testing', description: 'Checks endpoints.' }),
  record({ id: 'academic-historian', name: 'Historian', division: 'Academic', description: 'Reads the archives.' }),
  record({ id: 'game-designer', name: 'Game Designer', division: 'Game Development', description: 'Designs loops.', vibe: 'Fun first.' }),
  record({ id: 'academic-geographer', name: 'Geographer', division: 'Academic', description: 'Maps places.' }),
]
const ids = (list: MarketRecord[]) => list.map((r) => r.id)

describe('the list', () => {
  it('has one chip per division, sorted by the division key', () => {
    expect(divisionChips(records)).toEqual(['Academic', 'Game Development', 'Testing'])
  })

  it.each<[string, string | null, string, string[]]>([
    ['everything', null, '', ['testing-api-tester', 'academic-historian', 'game-designer', 'academic-geographer']],
    ['a division', 'Academic', '', ['academic-historian', 'academic-geographer']],
    ['a division and a query', 'Academic', ' MAPS ', ['academic-geographer']],
    ['a query outside the division', 'Academic', 'endpoints', []],
    ['the vibe', null, 'fun first', ['game-designer']],
    ['the division key', null, 'game development', ['game-designer']],
    ['the Chinese division name', null, '学术研究', ['academic-historian', 'academic-geographer']],
    ['the Chinese summary', null, '历史脉络', ['academic-historian']],
  ])('finds by %s', (_, division, query, found) => {
    expect(ids(visibleRecords(records, division, query))).toEqual(found)
  })

  const ours = (agentId: string, name = agentId) => ({ 'academic-historian': { agentId, name } })
  it.each<[string, string[], [id: string, name: string][], StartedRecruits, TileOffer]>([
    ['an agent with the same name', ['Historian'], [['historian-2', 'Historian']], {}, 'installed'],
    ['a name that differs only in case', ['historian'], [['h', 'historian']], {}, 'recruit'],
    ['a recruit of ours cut short', ['h'], [['h', 'h']], ours('h'), 'finish'],
    ['a recruit of ours cut short, under the id the gateway gave', ['academic-historian'], [['h', 'academic-historian']], ours('h', 'academic-historian'), 'finish'],
    ["an agent of the user's with its id", ['academic-historian'], [['academic-historian', 'academic-historian']], {}, 'replace'],
    ['a recruit of ours whose agent the user renamed', ['My notes'], [['academic-historian', 'My notes']], ours('academic-historian'), 'replace'],
    ['a recruit of ours whose agent is gone', ['Main'], [['main', 'Main']], ours('academic-historian'), 'recruit'],
    ['no agent of it', ['Main'], [['main', 'Main']], {}, 'recruit'],
  ])('a tile with %s offers %s', (_, names, agents, started, offer) => {
    expect(tileOffer(records[1]!, new Set(names), new Map(agents), started)).toBe(offer)
  })

  it.each<[string, Record<string, StartedRecruits> | undefined]>([
    [
      '{"ws://a":{"p":{"agentId":"x","name":"p"},"q":{"agentId":"y"},"r":"z"},"ws://b":{"s":"t"},"p":"x"}',
      { 'ws://a': { p: { agentId: 'x', name: 'p' } } },
    ],
    ['{"p":"x"}', {}],
    ['[]', undefined],
    ['null', undefined],
  ])('reads the started recruits from %s', (text, started) => {
    expect(parseStartedRecruits(text)).toEqual(started)
  })
})
