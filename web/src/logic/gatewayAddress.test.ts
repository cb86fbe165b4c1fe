import { describe, expect, it } from 'vitest'
import { isDefaultLocalGatewayUrl, webSocketUrl } from './gatewayAddress'

describe('the default local gateway address', () => {
  it.each([
    ['ws://127.0.0.1:18789', true],
    ['ws://127.0.0.1:18789/', true],
    ['ws://localhost:18789', true],
    [' ws://localhost:18789/ ', true],
    ['ws://127.0.0.1:18789//', false],
    ['ws://127.0.0.1:18790', false],
    ['ws://192.168.1.20:18789', false],
    ['wss://127.0.0.1:18789', false],
    ['ws://127.0.0.1:18789/path', false],
    ['ws://localhost', false],
  ])('%j: %s', (url, local) => {
    expect(isDefaultLocalGatewayUrl(url)).toBe(local)
  })
})

describe('a WebSocket URL', () => {
  it.each([
    ['  wss://h:1  ', 'wss://h:1'],
    ['ws://localhost:18789', 'ws://localhost:18789'],
    ['ws://x', 'ws://x'],
    ['ws://', null],
    ['wss://   ', null],
    ['https://x', null],
    ['http://h:1', null],
    ['wsx://h', null],
    ['localhost:18789', null],
    ['', null],
  ])('%j gives %j', (text, url) => {
    expect(webSocketUrl(text)).toBe(url)
  })
})
