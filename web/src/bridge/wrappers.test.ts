import { afterEach, describe, expect, it, vi } from 'vitest'
import type { RemoveManagedCronResult, SyncCronOutputsResult } from './records'
import type { Invoke } from './typed'
import { REMOVAL_UNCONFIRMED, accountIdArg, commandWrappers, onCronImport } from './wrappers'

const sync = (over: Partial<SyncCronOutputsResult> = {}): SyncCronOutputsResult => ({
  compatible: true,
  imported: 2,
  skipped: 0,
  conversationIds: ['c1'],
  messageIds: ['m1', 'm2'],
  removedMessageIds: [],
  ...over,
})

function scripted(answer: unknown) {
  const seen: [string, unknown][] = []
  const invoke = ((cmd: string, args?: unknown) => {
    seen.push([cmd, args])
    return Promise.resolve(answer)
  }) as unknown as Invoke
  return { seen, wrappers: commandWrappers(invoke) }
}

const removers: (() => void)[] = []
function listen(fn: (r: SyncCronOutputsResult) => void) {
  removers.push(onCronImport(fn))
}
afterEach(() => removers.splice(0).forEach((r) => r()))

describe('scheduled-output sync', () => {
  it.each([
    ['imports with conversations and messages', sync(), 1],
    ['nothing imported', sync({ imported: 0 }), 0],
    ['no message ids', sync({ messageIds: [] }), 0],
    ['no conversation ids', sync({ conversationIds: [] }), 0],
  ])('%s reaches %i listener call(s)', async (_name, result, want) => {
    const heard = vi.fn()
    listen(heard)
    const { wrappers } = scripted(result)
    await expect(wrappers.syncCronOutputs()).resolves.toEqual(result)
    expect(heard).toHaveBeenCalledTimes(want)
  })

  it('a listener that throws keeps the others from nothing, and removal works', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {})
    const second = vi.fn()
    listen(() => {
      throw new Error('broken')
    })
    listen(second)
    const { wrappers } = scripted(sync())
    await wrappers.syncCronOutputs()
    expect(second).toHaveBeenCalledOnce()
    expect(debug).toHaveBeenCalledWith('[cron] import notification listener failed', expect.any(Error))
    removers.splice(0).forEach((r) => r())
    await wrappers.syncCronOutputs()
    expect(second).toHaveBeenCalledOnce()
    debug.mockRestore()
  })
})

describe('managed job removal', () => {
  it.each([
    ['removed', { removed: true, sync: sync() }, null],
    ['not removed, with a reason', { removed: false, sync: sync(), operationalError: 'gateway offline' }, 'gateway offline'],
    ['not removed, no reason', { removed: false, sync: sync() }, REMOVAL_UNCONFIRMED],
  ])('%s', async (_name, result, failure) => {
    const heard = vi.fn()
    listen(heard)
    const { wrappers, seen } = scripted(result as RemoveManagedCronResult)
    const call = wrappers.removeManagedCron('job-1')
    if (failure) await expect(call).rejects.toThrow(failure)
    else await expect(call).resolves.toEqual(result)
    expect(seen).toEqual([['remove_managed_cron', { jobId: 'job-1' }]])
    // The sync result is offered whether or not the removal was confirmed.
    expect(heard).toHaveBeenCalledOnce()
  })
})

describe('pairing account ids', () => {
  it.each([
    ['  bot-1 ', '  bot-1 '],
    ['   ', null],
    ['', null],
    [null, null],
    [undefined, null],
  ])('%j is sent as %j', async (given, sent) => {
    expect(accountIdArg(given)).toBe(sent)
    const { wrappers, seen } = scripted({ pending: [], allowFrom: [] })
    await wrappers.pairingApprove('telegram', 'CODE', given)
    expect(seen[0]).toEqual(['pairing_approve', { channel: 'telegram', code: 'CODE', accountId: sent }])
  })
})
