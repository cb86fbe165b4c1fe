import { describe, expect, it } from 'vitest'
import { agentAvatar, fnv1a32 } from './agents'

describe('avatar', () => {
  it('FNV-1a over UTF-16 code units', () => {
    expect(fnv1a32('')).toBe(2166136261)
    expect(fnv1a32('a')).toBe(0xe40c292c)
    expect(fnv1a32('foobar')).toBe(0xbf9cf968)
  })

  it.each([
    [{ id: 'main', name: ' Main ', identity: { name: '  Ada ', emoji: ' 🦊 ' } }, 'Ada', '🦊'],
    [{ id: 'main', name: 'writer bot', identity: { name: '   ' } }, 'writer bot', 'W'],
    [{ id: ' ops ' }, 'ops', 'O'],
    [{ id: '  ' }, '?', '?'],
    [{ id: 'x', name: 'élan' }, 'élan', 'É'],
  ])('%j', (agent, name, glyph) => {
    const a = agentAvatar(agent)
    expect(a.displayName).toBe(name)
    expect(a.glyph).toBe(glyph)
  })

  it('colours from the hash of "agent|<id>|<name>"', () => {
    const h = fnv1a32('agent|main|Ada')
    const a = agentAvatar({ id: 'main', identity: { name: 'Ada' } })
    const s = 68 + (h % 14)
    expect(a.background).toBe(`hsl(${h % 360} ${s}% ${89 + (h % 5)}%)`)
    expect(a.foreground).toBe(`hsl(${h % 360} ${Math.max(48, s - 12)}% ${24 + (h % 9)}%)`)
    expect(a.ring).toBe(`hsl(${h % 360} ${s}% 52% / 0.24)`)
  })
})
