// A failed request to the account service as the page shows it. The failure table speaks of
// the local gateway, which these requests never touch: a connection that fails or times out is
// the account service's, with the reason after it; an expired sign-in reads as it does anywhere;
// anything else as the service said it.
import { t } from '@/i18n'
import { gatewayFailureKey, refusalMessage } from './gwerr'

export function accountFailureText(failure: unknown): string {
  const message = refusalMessage(failure)
  const key = gatewayFailureKey(message)
  if (key === 'gwerr.unreachable' || key === 'gwerr.timeout') return t('settings.accountUnreachable', { reason: message })
  if (key === 'gwerr.authExpired') return t(key)
  return message
}

