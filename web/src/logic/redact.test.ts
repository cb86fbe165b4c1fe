import { describe, expect, it } from 'vitest'
import { redact } from './redact'

// A bot token as the Bot API issues it, and the prefixes of GitHub's tokens.
const TELEGRAM = '123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw1'
const GITHUB = ['ghp_', 'gho_', 'ghu_', 'ghs_', 'ghr_', 'github_pat_']

describe('redaction of a shared text', () => {
  it.each([
    // the secret forms, each masked
    ['key sk-abcdef12 used', 'key sk-••• used'],
    ['sk-proj-AbC_9-xyz', 'sk-•••'],
    ['Authorization: Bearer a.b', 'Authorization: Bearer •••'],
    ['bearer   abc~+/=-_.XYZ rest', 'Bearer ••• rest'],
    ['sent Bearer\nConfig: ok', 'sent Bearer\nConfig: ok'],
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
    // Telegram bot tokens, in the Bot API's path and bare
    [`POST https://api.telegram.org/bot${TELEGRAM}/sendMessage failed`, 'POST https://api.telegram.org/bot•••/sendMessage failed'],
    [`token ${TELEGRAM} rejected`, 'token ••• rejected'],
    // the object form Node prints, and "name: value" in plain text
    ["{ botToken: 'a b', name: 'ops' }", "{ botToken: '•••', name: 'ops' }"],
    ['token: abc', 'token: •••'],
    ['{ apiKey: "k\\"1", api_key: `k2` }', '{ apiKey: "•••", api_key: `•••` }'],
    ['PASSWORD: hunter2', 'PASSWORD: •••'],
    ['{"0":"failed\\ntoken: abc"}', '{"0":"failed\\ntoken: •••"}'],
    ["{ 'x-api-key': 'k', appSecretRef: s1 }", "{ 'x-api-key': '•••', appSecretRef: ••• }"],
    // headers
    ['Authorization: Basic dXNlcjpwYXNz', 'Authorization: Basic •••'],
    ["headers: { authorization: 'Token abc123', host: 'h' }", "headers: { authorization: 'Token •••', host: 'h' }"],
    ['Proxy-Authorization: abc123 sent', 'Proxy-Authorization: ••• sent'],
    ['x-api-key:k1 X-Auth-Token: t1', 'x-api-key:••• X-Auth-Token: •••'],
    // the key shapes of the channels and providers
    ['slack xoxb-1234567890-0987654321-AbCdEfGhIj ok', 'slack xoxb-••• ok'],
    ['app xoxp-12-34-56-abcdefabcdef, xapp-1-A0123-456-abcdef0123', 'app xoxp-•••, xapp-•••'],
    ['key=x&g=AIzaSyA1234567890abcdefghijklmnopqrstu', 'key=•••&g=AIza•••'],
    ['gemini AIzaSyA1234567890abcdefghijklmnopqrstu.', 'gemini AIza•••.'],
    [`${GITHUB.map((p) => p + 'A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8').join(' ')}`, GITHUB.map((p) => p + '•••').join(' ')],
    ['discord MTk4NjIyNDgzNDcxOTI1MjQ4.Cl2FMQ.ZnCjm1XVW7vRze4b7Cq4se7kKWs up', 'discord ••• up'],
    ['MTEyMzQ1Njc4OTAxMjM0NTY3OA.GaBcDe.0123456789abcdefghijklmnopqrstuvwxyzAB', '•••'],
    // PEM private keys, across lines and inside a JSON text; a public key is no secret
    [
      'key:\n-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0B\nAQEFAASCBKcwggSjAgEAAoIB\n-----END PRIVATE KEY-----\nloaded',
      'key:\n-----BEGIN PRIVATE KEY-----•••-----END PRIVATE KEY-----\nloaded',
    ],
    [
      '{"pem":"-----BEGIN OPENSSH PRIVATE KEY-----\\nb3BlbnNzaC1rZXk\\n-----END OPENSSH PRIVATE KEY-----\\n"}',
      '{"pem":"-----BEGIN OPENSSH PRIVATE KEY-----•••-----END OPENSSH PRIVATE KEY-----\\n"}',
    ],
    ['-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkq\n-----END PUBLIC KEY-----', '-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkq\n-----END PUBLIC KEY-----'],
    // a private key and a WeCom/Feishu AES key in the object form Node prints, a long text in pieces
    [
      "{\n  privateKey: '-----BEGIN RSA PRIVATE KEY-----\\n' +\n    'MIIEowIBAAKCAQEA\\n' +\n    '-----END RSA PRIVATE KEY-----\\n',\n  appId: 'cli_1'\n}",
      "{\n  privateKey: '•••',\n  appId: 'cli_1'\n}",
    ],
    ["{ encodingAESKey: 'jWmYm7qr5nMoAUwZRjGtBxmz3KA1tkAj3ykkR6q2B2C', token: 'wecom' }", "{ encodingAESKey: '•••', token: '•••' }"],
    ['{ private_key: "abc" }', '{ private_key: "•••" }'],
    // webhook addresses whose path is the credential
    [
      'POST https://hooks.slack.com/services/T0123ABCD/B0456EFGH/AbCdEfGhIjKlMnOpQrStUvWx failed',
      'POST https://hooks.slack.com/services/••• failed',
    ],
    ['https://hooks.slack.com/workflows/T01ABC/A02DEF/123456789012345678/AbCdEfGh', 'https://hooks.slack.com/workflows/•••'],
    [
      '{"url":"https://discord.com/api/webhooks/123456789012345678/AbC-dEf_ghIjKlMnOpQrStUv?wait=true"}',
      '{"url":"https://discord.com/api/webhooks/•••?wait=true"}',
    ],
    ['https://canary.discordapp.com/api/v10/webhooks/1234/x-y_z', 'https://canary.discordapp.com/api/v10/webhooks/•••'],
    ['hook https://open.feishu.cn/open-apis/bot/v2/hook/0f8e2c1a-4b7d-4e2a-9c1d-2b3a4c5d6e7f.', 'hook https://open.feishu.cn/open-apis/bot/v2/hook/•••.'],
    ['https://open.larksuite.com/open-apis/bot/v2/hook/abc123 ok', 'https://open.larksuite.com/open-apis/bot/v2/hook/••• ok'],
    // a command line's secret arguments
    ['openclaw gateway run --token abc123 --port 18789', 'openclaw gateway run --token ••• --port 18789'],
    ["login --password 'hunter 2' --gateway-token\tT0k3n next", 'login --password ••• --gateway-token\t••• next'],
    ['--client-secret=s3 --api-key k1', '--client-secret=••• --api-key •••'],
    // cookies: a header, Node's headers object, a header inside a JSON text, a JSON member
    ['Cookie: sid=abc123; theme=dark', 'Cookie: •••'],
    ['Set-Cookie: sid=abc; Path=/; HttpOnly\nnext line', 'Set-Cookie: •••\nnext line'],
    ["headers: { cookie: 'sid=abc', 'set-cookie': [ 'sid=abc; Path=/', 'b=2' ], host: 'h' }", "headers: { cookie: '•••', 'set-cookie': [•••], host: 'h' }"],
    ['{"0":"Cookie: sid=abc","1":2}', '{"0":"Cookie: •••","1":2}'],
    ['{"cookie":"sid=abc"}', '{"cookie":"•••"}'],
    // secret query parameters that do not end in a secret word
    ['wss://gw/?sig=abc&code=xyz&signature=q#f', 'wss://gw/?sig=•••&code=•••&signature=•••#f'],
    // readable names, and what is no secret
    ['{"sessionKey":"agent:main:x"}', '{"sessionKey":"agent:main:x"}'],
    ['{"idempotencyKey":"run-1"}', '{"idempotencyKey":"run-1"}'],
    ['{"skillKey":"weather","mainKey":"main"}', '{"skillKey":"weather","mainKey":"main"}'],
    ['sessionKey=agent:main:x', 'sessionKey=agent:main:x'],
    ['{"token":42,"apiKey":null}', '{"token":42,"apiKey":null}'],
    ['sk-abc and Bearer', 'sk-abc and Bearer'],
    ['see https://example.org/a@b and user@example.org', 'see https://example.org/a@b and user@example.org'],
    ['the token expired; key: none', 'the token expired; key: none'],
    ['2025-03-14T09:26:53.589Z status: ok · took 12:30:45', '2025-03-14T09:26:53.589Z status: ok · took 12:30:45'],
    ['listening on ws://127.0.0.1:18789 (pid 4242)', 'listening on ws://127.0.0.1:18789 (pid 4242)'],
    ['run 0f8e2c1a-4b7d-4e2a-9c1d-2b3a4c5d6e7f in /home/ann/.openclaw/agents/main/sessions/a.jsonl', 'run 0f8e2c1a-4b7d-4e2a-9c1d-2b3a4c5d6e7f in /home/ann/.openclaw/agents/main/sessions/a.jsonl'],
    ['agent:main:telegram:direct:123456789 sent to 123456789: ok', 'agent:main:telegram:direct:123456789 sent to 123456789: ok'],
    ['image sha256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08', 'image sha256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08'],
    ['{ inputTokens: 1200, hasToken: true, token: null, authToken: undefined }', '{ inputTokens: 1200, hasToken: true, token: null, authToken: undefined }'],
    ['channels.telegram.botToken: Expected string, received number', 'channels.telegram.botToken: Expected string, received number'],
    ['Authorization required; ghp_short; xoxb-1; AIza; see docs.openclaw.ai/channels', 'Authorization required; ghp_short; xoxb-1; AIza; see docs.openclaw.ai/channels'],
    ['{"sessionKey":"agent:tokenbot:main"}', '{"sessionKey":"agent:tokenbot:main"}'],
    ['use --token or --password; --token <token>; --token --force; --tokens-file t.txt', 'use --token or --password; --token <token>; --token --force; --tokens-file t.txt'],
    ['https://open.feishu.cn/open-apis/im/v1/messages https://discord.com/api/v10/channels/1/messages', 'https://open.feishu.cn/open-apis/im/v1/messages https://discord.com/api/v10/channels/1/messages'],
    ['', ''],
  ])('%j → %j', (text, masked) => {
    expect(redact(text)).toBe(masked)
    // the report redacts the log's excerpt a second time
    expect(redact(masked)).toBe(masked)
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
