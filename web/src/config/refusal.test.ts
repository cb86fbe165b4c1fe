import { describe, expect, it } from 'vitest'
import { en } from '@/i18n/en'
import { lookup } from '@/logic/text'
import { ConfigWriteRejectedError, readWriteRefusal, writeRejectedError, type WriteRefusalText } from './refusal'

const PATH = '/home/ann/.openclaw/openclaw.json'
// The gateway's text around a reason, whole and as it arrives cut after 240 characters.
const whole = (reason: string) =>
  `Error: Config write rejected: ${PATH} (${reason}). Rejected payload saved to ${PATH}.rejected.2026-07-01T10-00-00-000Z.: code=CONFIG_WRITE_REJECTED`
const cut = (reason: string) => `Error: Config write rejected: ${'/very/long/state/folder'.repeat(8)} (${reason}). Rejected payl...`

const english: WriteRefusalText = (key, values) => lookup(en, en, key, values)

describe('readWriteRefusal', () => {
  it.each([
    ['size-drop:1000->250', 75],
    ['size-drop:1000→250', 75],
    ['size-drop:1000 → 250', 75],
    ['size-drop:1000 -> 250', 75],
    ['size-drop:1000-&gt;250', 75],
    ['size-drop:1000 -&gt; 250', 75],
    ['size-drop:1000&#8594;250', 75],
    ['size-drop:1000 &#8594; 250', 75],
    ['size-drop-vs-last-good:1000->250', 75],
    ['size-drop:3000->1000', 67],
    ['size-drop:1000->0', null],
    ['size-drop:0->250', null],
    ['gateway-mode-removed', null],
  ])('%s → %s', (reason, percent) => {
    expect(readWriteRefusal(whole(reason))?.percent).toBe(percent)
  })

  it.each([
    ['the code alone', 'CONFIG_WRITE_REJECTED size-drop:1000->250', 75],
    ['cut before code=', cut('size-drop:1000->250'), 75],
    ['the words in another case', 'config WRITE rejected (size-drop: 1000 -> 250)', 75],
    ['the code in lower case, no sizes', 'config_write_rejected', null],
  ])('%s', (_, message, percent) => {
    expect(readWriteRefusal(message)).toMatchObject({ percent })
  })

  it('reads nothing from other failures, even about sizes', () => {
    expect(readWriteRefusal('config changed since last load; re-run config.get and retry')).toBeNull()
    expect(readWriteRefusal('size-drop:1000->250')).toBeNull()
  })
})

describe('writeRejectedError', () => {
  it('carries the sizes and the percentage text', () => {
    const e = writeRejectedError(whole('size-drop:1000->250'), english)
    expect(e).toBeInstanceOf(ConfigWriteRejectedError)
    expect([e?.name, e?.previousBytes, e?.nextBytes]).toEqual(['ConfigWriteRejectedError', 1000, 250])
    expect(e?.message).toBe(
      'This change would shrink your local config by about 75% — the gateway blocked the write to guard against accidental data loss. Your existing config is unchanged. If the reduction is intentional, make smaller edits and try again.',
    )
  })

  it('says the general text without usable sizes, and is null for other failures', () => {
    const e = writeRejectedError(whole('size-drop:0->250'), english)
    expect([e?.message, e?.previousBytes, e?.nextBytes]).toEqual([en['config.writeRejected'], 0, 250])
    expect(writeRejectedError(cut('gateway-mode-removed'), english)?.message).toBe(en['config.writeRejected'])
    expect(writeRejectedError('rate limit exceeded for config.patch; retry after 41s', english)).toBeNull()
  })
})
