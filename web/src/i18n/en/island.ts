// The banner that counts the actions waiting for the user.
export const island = {
  pendingBanner: '{n} action(s) pending',
}
