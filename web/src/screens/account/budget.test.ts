import { describe, expect, it } from 'vitest'
import { levelBadge, membershipOf, shortDate, usageRows, usageTotal } from './budget'

describe('the membership', () => {
  it('reads the plan, with "free" when the level is missing', () => {
    expect(membershipOf({ membership: { expires_at: '2030-01-01', max_budget: 20, rpm_limit: 60, models: ['a', 'b'] } })).toEqual({
      level: 'free',
      expiresAt: '2030-01-01',
      maxBudget: 20,
      rpmLimit: 60,
      models: 2,
    })
    expect(membershipOf({})).toBeNull()
  })

  it.each([
    ['free', { text: 'FREE', tone: 'neutral' }],
    ['', { text: 'FREE', tone: 'neutral' }],
    ['pro', { text: 'PRO', tone: 'accent' }],
  ])('level %j shows %j', (level, badge) => {
    expect(levelBadge(level)).toEqual(badge)
  })

  it.each([
    ['2030-01-01', '01/01/2030'],
    ['2030-12-31', '31/12/2030'],
    ['soon', 'soon'],
    ['', ''],
    ['abc 1', 'abc 1'],
    ['12', '12'],
    ['2030-02-30', '2030-02-30'],
  ])('expiry %j shows %j', (value, shown) => {
    expect(shortDate(value)).toBe(shown)
  })
})

describe('the usage', () => {
  it('sums the spends before rounding them', () => {
    const rows = usageRows({ keys: [{ key_id: 'k1', key_alias: 'laptop', spend: 1.005 }, { key_id: 'k2', spend: 2 }] })
    expect(usageTotal(rows)).toBe('$3.00')
  })

  it.each([
    [{ key_alias: 'a', key_name: 'b', key: 'c' }, 'a'],
    [{ key_name: 'b', key: 'c' }, 'b'],
    [{ key: 'c' }, 'c'],
    [{}, '—'],
  ])('names row %j %j', (row, name) => {
    expect(usageRows([row])[0]?.name).toBe(name)
  })

  it('takes a list reply as it is, and a budget only when it is a number', () => {
    expect(usageRows([{ key: 'k', spend: 'x', max_budget: 5 }, 'junk'])).toEqual([{ id: 'k', name: 'k', spend: 0, maxBudget: 5 }])
    expect(usageRows({ keys: 'none' })).toEqual([])
  })
})
