import { describe, expect, it } from 'vitest'
import { failureMessage, gatewayFailureKey, refusalMessage } from './gwerr'

describe('gatewayFailureKey', () => {
  it.each([
    ['gateway request failed: AUTH_SCOPE_MISMATCH', 'gwerr.scope'],
    ['missing scope: operator.admin', 'gwerr.scope'],
    ['auth_token_missing', 'gwerr.tokenMissing'],
    ['gateway refused: NOT_PAIRED (pairing required)', 'gwerr.notPaired'],
    ['Unauthorized', 'gwerr.authExpired'],
    ['access_token has expired', 'gwerr.authExpired'],
    ['expired refresh token', 'gwerr.authExpired'],
    ['HTTP 401: nope', 'gwerr.authExpired'],
    ['status 4011', null],
    ['tokens expired', null], // "tokens" does not end in "token"
    ['backend unreachable: ws connect: Connection refused', 'gwerr.unreachable'],
    ['worker closed', 'gwerr.unreachable'],
    ['request timed out after 30s', 'gwerr.timeout'],
    ['Timeout', 'gwerr.timeout'],
    ['time out', 'gwerr.timeout'],
    ['timedout', 'gwerr.timeout'],
    ['time  out', null], // two blanks
    ['context deadline exceeded', 'gwerr.timeout'],
    ['RangeError: Maximum call stack size exceeded', 'gwerr.attachmentTooComplex'],
    ['file too large or too complex', 'gwerr.attachmentTooComplex'],
    // The first matching row wins: the scope row comes before the time-out row.
    ['operator.admin request timed out', 'gwerr.scope'],
    ['CONFIG_WRITE_REJECTED: timed out', null],
    ['', null],
    ['disk full', null],
  ])('%j → %s', (message, want) => {
    expect(gatewayFailureKey(message)).toBe(want)
  })

  it('reads the message of an error object, else the value as text', () => {
    expect(failureMessage(new Error('boom'))).toBe('boom')
    expect(failureMessage('plain text')).toBe('plain text')
    expect(failureMessage({ message: 'from an object' })).toBe('from an object')
    expect(failureMessage(42)).toBe('42')
  })
})

describe('refusalMessage', () => {
  const refused = (error: object) => `backend error (0): ${JSON.stringify(error)}`
  it.each([
    [
      'a rate limit',
      refused({ code: 'UNAVAILABLE', message: 'rate limit exceeded for config.patch; retry after 41s', retryable: true }),
      'rate limit exceeded for config.patch; retry after 41s',
    ],
    [
      'a stale base, as an error object',
      new Error(refused({ code: 'INVALID_REQUEST', message: 'config changed since last load; re-run config.get and retry' })),
      'config changed since last load; re-run config.get and retry',
    ],
    ['a message with an arrow', refused({ code: 'UNAVAILABLE', message: 'Config write rejected: (size-drop:1000→250)' }), 'Config write rejected: (size-drop:1000→250)'],
    ['an error without a message', refused({ code: 'UNAVAILABLE' }), 'backend error (0): {"code":"UNAVAILABLE"}'],
    ['a text after the prefix', 'backend error (0): no such agent', 'backend error (0): no such agent'],
    ['JSON cut short', 'backend error (0): {"code":"X","message":"cut', 'backend error (0): {"code":"X","message":"cut'],
    ['another failure', 'worker closed', 'worker closed'],
  ])('%s', (_, failure, want) => {
    expect(refusalMessage(failure)).toBe(want)
  })
})
