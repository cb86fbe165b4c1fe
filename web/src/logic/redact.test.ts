import { describe, expect, it } from 'vitest'
import { redact } from './redact'

describe('redaction of a shared text', () => {
  it.each([
    // the secret forms, each masked
    ['key sk-abcdef12 used', 'key sk-••• used'],
    ['sk-proj-AbC_9-xyz', 'sk-•••'],
    ['Authorization: Bearer a.b', 'Authorization: Bearer •••'],
    ['bearer   abc~+/=-_.XYZ rest', 'Bearer ••• rest'],
    ['jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-_9 end', 'jwt ••• end'],
    ['dial wss://u:p@host/ws', 'dial wss://•••@host/ws'],
    ['https://ghp_abc@github.com/x.git', 'https://•••@github.com/x.git'],
    ['{"botToken":"abc"}', '{"botToken":"•••"}'],
    ['{"appSecret" : "s3\\"cr3t", "n":1}', '{"appSecret":"•••", "n":1}'],
    ['{"clientSecret":"x"}', '{"clientSecret":"•••"}'],
    ['{"encryptKey":"x"}', '{"encryptKey":"•••"}'],
    ['{"deviceToken":"x"}', '{"deviceToken":"•••"}'],
    ['{"refresh_token":"x"}', '{"refresh_token":"•••"}'],
    ['{"APIKEY":"x","Password":"y"}', '{"APIKEY":"•••","Password":"•••"}'],
    ['{"authorization":"Basic dXNlcjpwYXNz"}', '{"authorization":"•••"}'],
    // a JSON text inside a JSON text, as the gateway's log writes a message
    ['{"1":"cfg {\\"apiKey\\":\\"abc\\",\\"x\\":1}"}', '{"1":"cfg {\\"apiKey\\":\\"•••\\",\\"x\\":1}"}'],
    ['GET /v1?api_key=x&b=2', 'GET /v1?api_key=•••&b=2'],
    ['access_token=x', 'access_token=•••'],
    ['url?token=abc def', 'url?token=••• def'],
    ["secret='abc def' next", 'secret=••• next'],
    ['DISCORD_BOT_TOKEN="abc def"', 'DISCORD_BOT_TOKEN=•••'],
    ['x-api-key=abc"', 'x-api-key=•••"'],
    // readable names, and what is no secret
    ['{"sessionKey":"agent:main:x"}', '{"sessionKey":"agent:main:x"}'],
    ['{"idempotencyKey":"run-1"}', '{"idempotencyKey":"run-1"}'],
    ['{"skillKey":"weather","mainKey":"main"}', '{"skillKey":"weather","mainKey":"main"}'],
    ['sessionKey=agent:main:x', 'sessionKey=agent:main:x'],
    ['{"token":42,"apiKey":null}', '{"token":42,"apiKey":null}'],
    ['sk-abc and Bearer', 'sk-abc and Bearer'],
    ['see https://example.org/a@b and user@example.org', 'see https://example.org/a@b and user@example.org'],
    ['the token expired; key: none', 'the token expired; key: none'],
    ['', ''],
  ])('%j → %j', (text, masked) => {
    expect(redact(text)).toBe(masked)
  })

  it('masks every secret of a gateway log line at once', () => {
    const line =
      '{"0":"{\\"subsystem\\":\\"gateway\\"}","1":"POST wss://op:pw@gw/rpc?token=t1 Bearer abc.def","2":{"apiKey":"sk-live123456","sessionKey":"agent:main:1"}}'
    const masked = redact(line)
    for (const secret of ['op:pw', 't1', 'abc.def', 'sk-live123456', 'live123456']) expect(masked).not.toContain(secret)
    expect(masked).toContain('"sessionKey":"agent:main:1"')
    expect(masked).toContain('"apiKey":"•••"')
  })
})
