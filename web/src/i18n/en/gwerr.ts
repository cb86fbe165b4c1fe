// Gateway failures in the user's words, shown instead of the gateway's own message.
export const gwerr = {
  scope: 'Connection permissions are out of sync. Please try again in a moment — the app re-pairs with the local gateway automatically.',
  tokenMissing: "The local gateway isn't ready yet. Wait a few seconds and try again.",
  notPaired: "This device isn't paired with the gateway yet. Reconnect from Settings → Gateway.",
  authExpired: 'Your sign-in has expired. Please sign in again.',
  unreachable: "Can't reach the local gateway — it may be starting up or stopped. Try again, or restart it in Settings → Gateway.",
  timeout: 'The gateway took too long to respond. It may still be starting up — please try again.',
  attachmentTooComplex: 'This file could not be processed (too large or too complex). Try a simpler spreadsheet, split it, or convert it to CSV.',
}
