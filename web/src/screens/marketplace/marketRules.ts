// The rules of the expert marketplace: each division's Chinese name, a persona's Chinese summary,
// the division chips, what the search finds and what a tile offers. The division names and the
// summaries are Chinese in both languages (they explain the English personas to Chinese
// readers), so they live here rather than in the dictionaries.
import type { PersonaRecord } from '@/marketplace/loadCatalogue'

// A persona as the list holds it; its content is kept apart, by id.
export type MarketRecord = Omit<PersonaRecord, 'content'>

export const DIVISION_NAMES: Readonly<Record<string, string>> = {
  Academic: '学术研究',
  Design: '设计创意',
  Engineering: '工程开发',
  'Game Development': '游戏开发',
  Marketing: '营销增长',
  'Paid Media': '付费投放',
  Product: '产品策略',
  'Project Management': '项目管理',
  Sales: '销售增长',
  'Spatial Computing': '空间计算',
  Specialized: '专项能力',
  Support: '客户支持',
  Testing: '测试质量',
}

export function divisionName(division: string): string {
  return Object.prototype.hasOwnProperty.call(DIVISION_NAMES, division) ? DIVISION_NAMES[division]! : division
}

const SUMMARY_PREFIX = '中文说明：'

// Tried in this order against the persona's id, name, description and vibe; the first that
// matches anywhere (in any case) gives the summary.
const SUMMARIES: ReadonlyArray<readonly [RegExp, string]> = [
  [/anthropolog|cultural|ethnograph|ritual|kinship/i, '擅长文化研究、用户群体洞察和民族志分析，适合做深度调研与文化语境判断。'],
  [/geograph|cartograph|climate|spatial analysis/i, '擅长地理、地图、空间关系和区域环境分析，适合处理位置、地域和空间判断类任务。'],
  [/historian|historical|historiograph|periodization/i, '擅长历史脉络、资料考证和事件分析，适合梳理背景、时间线和历史依据。'],
  [/narratolog|narrative|story|character arc|literary/i, '擅长故事结构、叙事逻辑和角色弧光，适合小说、剧本、品牌故事和内容策划。'],
  [/psycholog|behavior|personality|motivation|cognitive/i, '擅长行为心理、动机分析和人格画像，适合用户洞察、沟通策略和角色设定。'],
  [/brand|identity|positioning|guardian/i, '擅长品牌定位、视觉一致性和品牌资产维护，适合品牌规范、命名和传播口径。'],
  [/image prompt|photography prompt|prompt engineer|ai image/i, '擅长把画面想法写成高质量图像提示词，适合生成海报、摄影风格图和视觉素材。'],
  [/inclusive|accessibility|a11y|bias|representation/i, '擅长包容性表达、无障碍体验和偏见检查，适合让设计与内容覆盖更多真实用户。'],
  [
    /ui designer|interface|visual design|design system|component librar|pixel-perfect/i,
    '擅长界面设计、组件规范和视觉细节，适合做页面布局、控件样式和设计系统。',
  ],
  [/ux|user experience|user research|information architecture/i, '擅长用户体验、信息架构和流程设计，适合优化产品路径、交互逻辑和可用性。'],
  [/frontend|front-end|react|vue|web|css|html/i, '擅长前端页面、交互实现和浏览器端工程，适合处理界面开发与前端问题。'],
  [/backend|back-end|api|server|service|node|python/i, '擅长后端服务、接口设计和业务逻辑实现，适合处理服务端开发与系统集成。'],
  [/devops|infra|infrastructure|cloud|deployment|sre|kubernetes|docker/i, '擅长部署、云基础设施和稳定性保障，适合处理环境、发布、监控和运维问题。'],
  [/database|sql|data model|warehouse|analytics/i, '擅长数据库、数据建模和指标分析，适合处理 SQL、报表、数据结构和分析任务。'],
  [/security|privacy|threat|compliance|risk/i, '擅长安全、隐私、风险和合规检查，适合做权限、威胁建模和敏感信息保护。'],
  [/test|qa|quality|automation|bug/i, '擅长测试设计、质量保障和缺陷定位，适合写测试用例、复现 bug 和回归检查。'],
  [/product|roadmap|priorit|feature|requirements/i, '擅长产品策略、需求拆解和优先级判断，适合规划功能、写需求和做取舍。'],
  [/project|scrum|agile|delivery|program manager/i, '擅长项目推进、排期协作和风险管理，适合拆任务、控进度和对齐团队节奏。'],
  [
    /marketing|campaign|growth|social|seo|weibo|xiaohongshu|tiktok|content/i,
    '擅长营销增长、内容策划和平台运营，适合做活动方案、社媒内容和增长策略。',
  ],
  [/paid media|ads|advertising|ppc|performance marketing/i, '擅长广告投放、预算分配和转化优化，适合处理付费流量、投放素材和效果分析。'],
  [/sales|revenue|pipeline|crm|account executive/i, '擅长销售线索、客户沟通和成交推进，适合写销售话术、跟进策略和 CRM 流程。'],
  [/support|customer success|help desk|ticket/i, '擅长客户支持、问题分流和服务话术，适合处理客服回复、工单和用户满意度。'],
  [/game|unity|unreal|level design|gameplay/i, '擅长游戏机制、关卡、玩法和开发流程，适合游戏设计、原型和玩家体验优化。'],
  [/spatial|xr|vr|ar|3d|visionos/i, '擅长空间计算、三维交互和沉浸式体验，适合 AR/VR、3D 场景和空间界面设计。'],
]

export const SUMMARY_ROWS = SUMMARIES.length

// What the persona is good for, in Chinese.
export function chineseSummary(record: MarketRecord): string {
  const text = [record.id, record.name, record.description, record.vibe].join(' ')
  const row = SUMMARIES.find(([pattern]) => pattern.test(text))
  if (row) return SUMMARY_PREFIX + row[1]
  return `${SUMMARY_PREFIX}这是一个${divisionName(record.division)}方向的专业智能体，适合在招募前判断它是否能帮你处理当前任务。`
}

// The divisions present, each once, in the order of their keys.
export function divisionChips(records: readonly MarketRecord[]): string[] {
  return [...new Set(records.map((r) => r.division))].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
}

// Everything the search looks in, lower case.
export function searchText(record: MarketRecord): string {
  return [record.id, record.name, record.description, record.vibe, record.division, divisionName(record.division), chineseSummary(record)]
    .join(' ')
    .toLowerCase()
}

// The records of the division chosen (any with none) that the query finds.
export function visibleRecords(records: readonly MarketRecord[], division: string | null, query: string): MarketRecord[] {
  const q = query.trim().toLowerCase()
  return records.filter((r) => (division === null || r.division === division) && (q === '' || searchText(r).includes(q)))
}

// A recruit this program started and did not finish: the agent it made, and the name that agent
// was created with (the persona's id, as the gateway wrote it).
export interface StartedRecruit {
  agentId: string
  name: string
}

// The recruits started and not finished on one gateway, by persona id.
export type StartedRecruits = Record<string, StartedRecruit>

// What a tile offers: nothing for a persona whose name an agent has; "Finish" for a recruit this
// program started and that was cut short (its agent is there, still under the name it was created
// with); "Recruit" else, which for a persona whose id an agent of the user's own has means turning
// that agent into the persona, and so asks first ('replace'). An agent that took another name since
// is the user's: it gets the question, never "Finish".
export type TileOffer = 'installed' | 'finish' | 'recruit' | 'replace'

export function tileOffer(
  record: MarketRecord,
  installedNames: ReadonlySet<string>,
  agentNames: ReadonlyMap<string, string>,
  started: Readonly<StartedRecruits>,
): TileOffer {
  if (installedNames.has(record.name)) return 'installed'
  const ours = Object.hasOwn(started, record.id) ? started[record.id] : undefined
  if (ours !== undefined && agentNames.get(ours.agentId) === ours.name) return 'finish'
  return agentNames.has(record.id) ? 'replace' : 'recruit'
}

const isStartedRecruit = (value: unknown): value is StartedRecruit =>
  typeof value === 'object' &&
  value !== null &&
  typeof (value as StartedRecruit).agentId === 'string' &&
  typeof (value as StartedRecruit).name === 'string'

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)

// The recruits started and not finished, as stored: gateway address → persona id → the agent's id
// and its name at creation. Whatever has another shape (an entry kept before recruits were kept
// per gateway among them) is left out: without its gateway and name it cannot be told apart from
// an agent the user made.
export function parseStartedRecruits(text: string): Record<string, StartedRecruits> | undefined {
  const value: unknown = JSON.parse(text)
  if (!isRecord(value)) return undefined
  const gateways: [string, StartedRecruits][] = []
  for (const [gateway, recruits] of Object.entries(value)) {
    if (!isRecord(recruits)) continue
    const kept = Object.entries(recruits).filter((e): e is [string, StartedRecruit] => isStartedRecruit(e[1]))
    if (kept.length > 0) gateways.push([gateway, Object.fromEntries(kept.map(([id, r]) => [id, { agentId: r.agentId, name: r.name }]))])
  }
  return Object.fromEntries(gateways)
}
