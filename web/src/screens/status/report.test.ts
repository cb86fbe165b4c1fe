import { describe, expect, it } from 'vitest'
import { configLines, logExcerpt, planLevel, reportHeader } from './report'

describe('the report header', () => {
  it('names the build and the device, then leaves a line empty', () => {
    expect(reportHeader({ appVersion: '0.6.48', core: '1.2.3', platform: 'linux', deviceId: 'dev-1' })).toEqual([
      'Velmora Desktop v0.6.48 · core 1.2.3 · linux',
      'Device: dev-1',
      '',
    ])
  })
})

const reply = (config: Record<string, unknown>, issues: unknown[] = [], legacyIssues: unknown[] = []) => ({ config, issues, legacyIssues })

describe('the configuration lines', () => {
  it.each<[string, unknown, string[]]>([
    [
      'a healthy configuration with a keyed provider and one without a key',
      reply({
        models: {
          providers: {
            velmora: { apiKey: '__OPENCLAW_REDACTED__', models: [{ id: 'a' }, { id: 'b' }] },
            local: { baseUrl: 'http://127.0.0.1:11434/v1', models: ['m1'] },
          },
        },
        agents: { defaults: { model: 'velmora/a', imageModel: 'velmora/b' } },
      }),
      ['Config: healthy', 'Providers: velmora (2 models, key set) · local (1 models, NO KEY)', 'Default model: velmora/a · image: velmora/b'],
    ],
    [
      'no providers, the model as an object, no image model',
      reply({ agents: { defaults: { model: { primary: 'p/a', fallbacks: ['p/b'] } } } }),
      ['Config: healthy', 'Providers: (none)', 'Default model: p/a · image: (unset)'],
    ],
    [
      'two issues and one legacy issue',
      reply({}, [{ path: 'a' }, { path: 'b' }], [{ path: 'c' }]),
      ['Config: 3 issue(s)', 'Providers: (none)', 'Default model: (unset) · image: (unset)'],
    ],
    [
      'missing issue lists, an empty key, a key kept elsewhere, models not a list',
      {
        config: {
          models: { providers: { a: { apiKey: '' }, b: { apiKey: { source: 'env', id: 'B_KEY' }, models: 'x' } } },
        },
      },
      ['Config: healthy', 'Providers: a (0 models, NO KEY) · b (0 models, key set)', 'Default model: (unset) · image: (unset)'],
    ],
  ])('%s', (_, config, lines) => {
    expect(configLines(config)).toEqual(lines)
  })
})

describe('the plan of the account', () => {
  it.each<[unknown, string]>([
    [{ membership: { level: 'pro' } }, 'pro'],
    [{ membership: {} }, '?'],
    [{ membership: { level: '' } }, '?'],
    [{}, '?'],
    [null, '?'],
  ])('%j → %j', (profile, level) => {
    expect(planLevel(profile)).toBe(level)
  })
})

const numbered = (n: number, eol: string) => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join(eol)
const heading = '--- gateway.log (last 80 lines, redacted) ---'

describe('the gateway log in the report', () => {
  it.each<[string, unknown, string[]]>([
    ['85 CRLF lines give the last 80', numbered(85, '\r\n') + '\r\n', ['', heading, numbered(85, '\n').split('\n').slice(5).join('\n')]],
    ['trailing blank lines are dropped before counting', 'a\nb\n\n  \n\t\n', ['', heading, 'a\nb']],
    ['blank lines inside stay', 'a\n\nb', ['', heading, 'a\n\nb']],
    ['the lines are redacted', 'auth Bearer abc\n{"apiKey":"k"}', ['', heading, 'auth Bearer •••\n{"apiKey":"•••"}']],
    ['only blank lines add nothing', '\n  \r\n\t\n', []],
    ['an empty log adds nothing', '', []],
    ['no text adds nothing', null, []],
  ])('%s', (_, log, added) => {
    expect(logExcerpt(log)).toEqual(added)
  })

  it('keeps exactly 80 lines, the first of them line 6', () => {
    const [, , text] = logExcerpt(numbered(85, '\r\n'))
    const lines = text!.split('\n')
    expect(lines).toHaveLength(80)
    expect([lines[0], lines[79]]).toEqual(['line 6', 'line 85'])
    expect(text).not.toContain('\r')
  })
})
