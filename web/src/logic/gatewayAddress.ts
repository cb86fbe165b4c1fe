// Gateway addresses: the form a gateway URL must have, and the default local gateway's address.

// The default local gateway's address: "ws://" then "localhost" or "127.0.0.1", then ":18789",
// with or without one trailing "/", blanks around it ignored.
export function isDefaultLocalGatewayUrl(url: string): boolean {
  return /^ws:\/\/(localhost|127\.0\.0\.1):18789\/?$/.test(url.trim())
}

// The URL to store for what the user typed (or a LAN announcement gave): the trimmed text when
// it is a WebSocket URL ("ws" or "wss", "://" and at least one more character), else null.
export function webSocketUrl(text: string): string | null {
  const url = text.trim()
  return /^wss?:\/\/./.test(url) ? url : null
}
