import { describe, expect, it } from 'vitest'

import { loadCatalogue } from './loadCatalogue'
import type { PersonaRecord } from './types'

// The records as the page gets them: read from the persona files by loadCatalogue().
const catalogue = await loadCatalogue()

// The marketplace's divisions with their personas' ids, in the order the page lists them.
const EXPECTED: [string, string[]][] = [
  ['Academic', [
    'academic-anthropologist',
    'academic-geographer',
    'academic-historian',
    'academic-narratologist',
    'academic-psychologist',
  ]],
  ['Design', [
    'design-brand-guardian',
    'design-image-prompt-engineer',
    'design-inclusive-visuals-specialist',
    'design-ui-designer',
    'design-ux-architect',
    'design-ux-researcher',
    'design-visual-storyteller',
    'design-whimsy-injector',
    'awesome-design-system',
  ]],
  ['Engineering', [
    'engineering-ai-data-remediation-engineer',
    'engineering-ai-engineer',
    'engineering-autonomous-optimization-architect',
    'engineering-backend-architect',
    'engineering-cms-developer',
    'engineering-code-reviewer',
    'engineering-data-engineer',
    'engineering-database-optimizer',
    'engineering-devops-automator',
    'engineering-email-intelligence-engineer',
    'engineering-embedded-firmware-engineer',
    'engineering-feishu-integration-developer',
    'engineering-filament-optimization-specialist',
    'engineering-frontend-developer',
    'engineering-git-workflow-master',
    'engineering-incident-response-commander',
    'engineering-mobile-app-builder',
    'engineering-rapid-prototyper',
    'engineering-sre',
    'engineering-security-engineer',
    'engineering-senior-developer',
    'engineering-software-architect',
    'engineering-solidity-smart-contract-engineer',
    'engineering-technical-writer',
    'engineering-threat-detection-engineer',
    'engineering-wechat-mini-program-developer',
  ]],
  ['Game Development', [
    'blender-addon-engineer',
    'game-audio-engineer',
    'game-designer',
    'godot-gameplay-scripter',
    'godot-multiplayer-engineer',
    'godot-shader-developer',
    'level-designer',
    'narrative-designer',
    'roblox-avatar-creator',
    'roblox-experience-designer',
    'roblox-systems-scripter',
    'technical-artist',
    'unity-architect',
    'unity-editor-tool-developer',
    'unity-multiplayer-engineer',
    'unity-shader-graph-artist',
    'unreal-multiplayer-architect',
    'unreal-systems-engineer',
    'unreal-technical-artist',
    'unreal-world-builder',
  ]],
  ['Marketing', [
    'marketing-ai-citation-strategist',
    'marketing-app-store-optimizer',
    'marketing-baidu-seo-specialist',
    'marketing-bilibili-content-strategist',
    'marketing-book-co-author',
    'marketing-carousel-growth-engine',
    'marketing-china-ecommerce-operator',
    'marketing-china-market-localization-strategist',
    'marketing-content-creator',
    'marketing-cross-border-ecommerce',
    'marketing-douyin-strategist',
    'marketing-growth-hacker',
    'marketing-instagram-curator',
    'marketing-kuaishou-strategist',
    'marketing-linkedin-content-creator',
    'marketing-livestream-commerce-coach',
    'marketing-podcast-strategist',
    'marketing-private-domain-operator',
    'marketing-reddit-community-builder',
    'marketing-seo-specialist',
    'marketing-short-video-editing-coach',
    'marketing-social-media-strategist',
    'marketing-tiktok-strategist',
    'marketing-twitter-engager',
    'marketing-video-optimization-specialist',
    'marketing-wechat-official-account',
    'marketing-weibo-strategist',
    'marketing-xiaohongshu-specialist',
    'marketing-zhihu-strategist',
  ]],
  ['Paid Media', [
    'paid-media-creative-strategist',
    'paid-media-ppc-strategist',
    'paid-media-auditor',
    'paid-media-paid-social-strategist',
    'paid-media-programmatic-buyer',
    'paid-media-search-query-analyst',
    'paid-media-tracking-specialist',
  ]],
  ['Product', [
    'product-behavioral-nudge-engine',
    'product-feedback-synthesizer',
    'product-manager',
    'product-sprint-prioritizer',
    'product-trend-researcher',
  ]],
  ['Project Management', [
    'project-management-experiment-tracker',
    'project-management-jira-workflow-steward',
    'project-management-project-shepherd',
    'project-manager-senior',
    'project-management-studio-operations',
    'project-management-studio-producer',
  ]],
  ['Sales', [
    'sales-account-strategist',
    'sales-deal-strategist',
    'sales-discovery-coach',
    'sales-outbound-strategist',
    'sales-pipeline-analyst',
    'sales-proposal-strategist',
    'sales-coach',
    'sales-engineer',
  ]],
  ['Spatial Computing', [
    'terminal-integration-specialist',
    'xr-cockpit-interaction-specialist',
    'xr-immersive-developer',
    'xr-interface-architect',
    'macos-spatial-metal-engineer',
    'visionos-spatial-engineer',
  ]],
  ['Specialized', [
    'accounts-payable-agent',
    'agentic-identity-trust',
    'agents-orchestrator',
    'automation-governance-architect',
    'blockchain-security-auditor',
    'specialized-civil-engineer',
    'compliance-auditor',
    'corporate-training-designer',
    'specialized-cultural-intelligence-strategist',
    'data-consolidation-agent',
    'specialized-developer-advocate',
    'specialized-document-generator',
    'specialized-french-consulting-market',
    'government-digital-presales-consultant',
    'healthcare-marketing-compliance',
    'identity-graph-operator',
    'specialized-korean-business-navigator',
    'lsp-index-engineer',
    'specialized-mcp-builder',
    'specialized-model-qa',
    'recruitment-specialist',
    'report-distribution-agent',
    'sales-data-extraction-agent',
    'specialized-salesforce-architect',
    'study-abroad-advisor',
    'supply-chain-strategist',
    'specialized-workflow-architect',
  ]],
  ['Support', [
    'support-analytics-reporter',
    'support-executive-summary-generator',
    'support-finance-tracker',
    'support-infrastructure-maintainer',
    'support-legal-compliance-checker',
    'support-support-responder',
  ]],
  ['Testing', [
    'testing-api-tester',
    'testing-accessibility-auditor',
    'testing-evidence-collector',
    'testing-performance-benchmarker',
    'testing-reality-checker',
    'testing-test-results-analyzer',
    'testing-tool-evaluator',
    'testing-workflow-optimizer',
  ]],
]

const chars = (s: string) => [...s].length
const han = /\p{Script=Han}/u
const graphemes = (s: string) => [...new Intl.Segmenter('en', { granularity: 'grapheme' }).segment(s)].length

// The distinct non-blank lines of a persona, trimmed.
function lines(content: string): Set<string> {
  return new Set(
    content
      .split('\n')
      .map((l) => l.trim())
      .filter((l) => l !== ''),
  )
}

// The part of the shorter persona's lines that the other one also has.
export function sharedLineRatio(a: string, b: string): number {
  const la = lines(a)
  const lb = lines(b)
  const [small, large] = la.size <= lb.size ? [la, lb] : [lb, la]
  if (small.size === 0) return 0
  let shared = 0
  for (const l of small) if (large.has(l)) shared += 1
  return shared / small.size
}

// Why a record breaks the catalogue's field rules; empty when it keeps them.
function recordFaults(r: PersonaRecord): string[] {
  const faults: string[] = []
  const keys = Object.keys(r).sort()
  const wanted = ['color', 'content', 'description', 'division', 'emoji', 'id', 'name', 'specialty', 'vibe', 'whenToUse']
  if (JSON.stringify(keys) !== JSON.stringify(wanted)) faults.push(`fields ${keys.join(',')}`)
  for (const k of wanted) if (typeof (r as unknown as Record<string, unknown>)[k] !== 'string') faults.push(`${k} is not text`)
  if (!/^[a-z0-9-]{11,46}$/.test(r.id)) faults.push('id shape')
  if (chars(r.name) < 9 || chars(r.name) > 42 || r.name !== r.name.trim()) faults.push(`name length ${chars(r.name)}`)
  if (graphemes(r.emoji) !== 1 || !/\p{Extended_Pictographic}/u.test(r.emoji)) faults.push(`emoji ${r.emoji}`)
  if (chars(r.description) < 89 || chars(r.description) > 466) faults.push(`description length ${chars(r.description)}`)
  if (chars(r.vibe) > 120 || r.vibe.includes('\n')) faults.push('vibe is not a tag line')
  if (!/^(#[0-9a-f]{6}|[a-z]{3,20})$/i.test(r.color)) faults.push(`color ${r.color}`)
  for (const k of ['specialty', 'whenToUse'] as const) {
    if (r[k].trim() === '' || chars(r[k]) > 160 || r[k].includes('\n')) faults.push(`${k} is not a short phrase`)
  }
  const len = chars(r.content)
  if (len < 1426 || len > 34477) faults.push(`content length ${len}`)
  const heading = r.content.split('\n', 1)[0]
  if (!heading.startsWith('# ') || heading.length < 3) faults.push('content does not open with a level-1 heading')
  if (!heading.toLowerCase().includes(r.name.toLowerCase())) faults.push('heading does not name the persona')
  return faults
}

describe('persona catalogue', () => {
  it('holds the divisions and ids in the marketplace order', () => {
    const want = EXPECTED.flatMap(([division, ids]) => ids.map((id) => `${division}/${id}`))
    expect(catalogue.map((r) => `${r.division}/${r.id}`)).toEqual(want)
    expect(catalogue).toHaveLength(162)
  })

  it('keeps every record within the field rules', () => {
    const faults = catalogue.flatMap((r) => recordFaults(r).map((f) => `${r.id}: ${f}`))
    expect(faults).toEqual([])
  })

  it('gives every persona a name of its own', () => {
    const seen = new Map<string, string>()
    const clashes: string[] = []
    for (const r of catalogue) {
      const key = r.name.normalize('NFKC').trim().replace(/\s+/g, ' ').toLowerCase()
      const other = seen.get(key)
      if (other) clashes.push(`${other} and ${r.id}`)
      else seen.set(key, r.id)
    }
    expect(clashes).toEqual([])
  })

  it('writes no persona from another one: at most 30% of the lines are shared', () => {
    const close: string[] = []
    for (let i = 0; i < catalogue.length; i += 1) {
      for (let j = i + 1; j < catalogue.length; j += 1) {
        const ratio = sharedLineRatio(catalogue[i].content, catalogue[j].content)
        if (ratio > 0.3) close.push(`${catalogue[i].id} ~ ${catalogue[j].id}: ${Math.round(ratio * 100)}%`)
      }
    }
    expect(close).toEqual([])
  })

  it('has a few personas written partly in Chinese', () => {
    const contents = catalogue.filter((r) => han.test(r.content)).length
    const descriptions = catalogue.filter((r) => han.test(r.description)).length
    expect(contents).toBeGreaterThanOrEqual(5)
    expect(contents).toBeLessThanOrEqual(30)
    expect(descriptions).toBeGreaterThanOrEqual(1)
  })

  it('measures shared lines on distinct non-blank lines of the shorter persona', () => {
    const a = '# A\n\nsame line\nown line a\n'
    const b = '# B\nsame line\nsame line\nown line b\nmore\nand more\n'
    expect(sharedLineRatio(a, b)).toBeCloseTo(1 / 3)
    expect(sharedLineRatio(a, a)).toBe(1)
    expect(sharedLineRatio('', b)).toBe(0)
  })
})
