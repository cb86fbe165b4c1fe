// The diagnostics checks: signed in, gateway, config and account.
export const diag = {
  signedIn: 'Signed in',
  gateway: 'Gateway reachable',
  config: 'Config valid',
  account: 'Account reachable',
  ok: 'OK',
}
