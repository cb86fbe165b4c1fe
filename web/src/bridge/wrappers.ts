// Commands whose call does more than pass arguments on: the scheduled-output sync and the
// managed job removal tell the page's import listeners what arrived, and the pairing commands
// send a blank account id as none.
import type { RemoveManagedCronResult, SyncCronOutputsResult } from './records'
import type { Invoke } from './typed'

export const REMOVAL_UNCONFIRMED = 'Managed Cron removal could not be confirmed'

export type CronImportListener = (result: SyncCronOutputsResult) => void

// The page-wide listeners to scheduled outputs imported into conversations.
const cronImportListeners = new Set<CronImportListener>()

export function onCronImport(listener: CronImportListener): () => void {
  // A wrapper per registration, so registering one function twice gives two entries.
  const entry: CronImportListener = (r) => listener(r)
  cronImportListeners.add(entry)
  return () => cronImportListeners.delete(entry)
}

// Offers a sync result to the listeners when it imported something they can find.
export function offerCronImport(result: SyncCronOutputsResult | null | undefined): void {
  if (!result || !(result.imported > 0)) return
  if (!result.conversationIds?.length || !result.messageIds?.length) return
  for (const listener of [...cronImportListeners]) {
    try {
      listener(result)
    } catch (e) {
      console.debug('[cron] import notification listener failed', e)
    }
  }
}

// An account id that holds only white space is sent as none; any other is sent untouched.
export function accountIdArg(accountId: string | null | undefined): string | null {
  return typeof accountId === 'string' && accountId.trim() !== '' ? accountId : null
}

export function commandWrappers(invoke: Invoke) {
  return {
    async syncCronOutputs(): Promise<SyncCronOutputsResult> {
      const result = await invoke('sync_cron_outputs')
      offerCronImport(result)
      return result
    },
    async removeManagedCron(jobId: string): Promise<RemoveManagedCronResult> {
      const result = await invoke('remove_managed_cron', { jobId })
      offerCronImport(result.sync)
      if (!result.removed) throw new Error(result.operationalError || REMOVAL_UNCONFIRMED)
      return result
    },
    // `fresh`: the user asked, so the command line runs even when the last list is still good.
    pairingList: (channel: string, accountId?: string | null, fresh = false) =>
      invoke('pairing_list', { channel, accountId: accountIdArg(accountId), ...(fresh ? { fresh } : {}) }),
    pairingApprove: (channel: string, code: string, accountId?: string | null) =>
      invoke('pairing_approve', { channel, code, accountId: accountIdArg(accountId) }),
  }
}
