// How a log line is read: the gateway logger's records, the plain message records, and what
// stays raw; the shown time; the level colours; and what the filter looks in.
import { describe, expect, it } from 'vitest'
import { filterLines, levelColour, parseLogLine, shownTime, type LogLine } from './logLines'

// A timestamp in UTC whose local time of day is 14:03:05, wherever the tests run.
const AT_140305 = new Date(2026, 6, 1, 14, 3, 5, 250).toISOString()

const meta = (over: Record<string, unknown> = {}) => ({ date: AT_140305, logLevelName: 'INFO', name: 'openclaw', ...over })
const line = (record: unknown) => JSON.stringify(record)

describe('a gateway logger record', () => {
  it.each<[string, Record<string, unknown>, Partial<LogLine>]>([
    ['the values joined by two blanks', { 0: 'listening on', 1: 'ws://127.0.0.1:18789', _meta: meta() }, { message: 'listening on  ws://127.0.0.1:18789' }],
    ['the values in numeric order', { 10: 'k', 2: 'c', 0: 'a', 1: 'b', _meta: meta() }, { message: 'a  b  c  k' }],
    ['a value that is no text as its JSON', { 0: 'retry', 1: { attempt: 2 }, 2: 3, 3: null, _meta: meta() }, { message: 'retry  {"attempt":2}  3  null' }],
    [
      'a sub-logger: its subsystem, and the name repeated first dropped',
      { 0: '{"subsystem":"gw"}', 1: 'client connected', _meta: meta({ name: '{"subsystem":"gw"}' }) },
      { subsystem: 'gw', message: 'client connected' },
    ],
    [
      'a sub-logger whose first value is not its name keeps it',
      { 0: 'hello', 1: 'world', _meta: meta({ name: '{"subsystem":"gw"}' }) },
      { subsystem: 'gw', message: 'hello  world' },
    ],
    [
      'a plain name repeated first stays in the message',
      { 0: 'openclaw', 1: 'ready', _meta: meta({ name: 'openclaw' }) },
      { subsystem: 'openclaw', message: 'openclaw  ready' },
    ],
    [
      'a JSON name without a text subsystem is the subsystem as it stands',
      { 0: 'x', _meta: meta({ name: '{"module":"cron"}' }) },
      { subsystem: '{"module":"cron"}', message: 'x' },
    ],
    ['no values: the other members except _meta', { event: 'tick', n: 2, _meta: meta() }, { message: '{"event":"tick","n":2}' }],
    ['nothing but _meta: no message', { _meta: meta() }, { message: '' }],
    ['the level as the logger wrote it, no name or level: empty', { 0: 'm', _meta: { date: AT_140305 } }, { level: '', subsystem: '', message: 'm' }],
  ])('%s', (_, record, expected) => {
    expect(parseLogLine(line(record))).toMatchObject({ kind: 'parsed', time: '14:03:05', ...expected })
  })

  it('keeps the level of _meta as written and takes the time from _meta.date', () => {
    expect(parseLogLine(line({ 0: 'x', _meta: meta({ logLevelName: 'WARN' }), time: 'ignored' }))).toEqual({
      kind: 'parsed',
      time: '14:03:05',
      level: 'WARN',
      subsystem: 'openclaw',
      message: 'x',
    })
  })
})

describe('a message record', () => {
  it.each<[string, Record<string, unknown>, LogLine]>([
    [
      'level in capitals and the ISO time as local time',
      { time: AT_140305, level: 'info', message: 'gateway ready' },
      { kind: 'parsed', time: '14:03:05', level: 'INFO', subsystem: '', message: 'gateway ready' },
    ],
    [
      'with its subsystem',
      { time: AT_140305, level: 'error', message: 'send failed', subsystem: 'telegram' },
      { kind: 'parsed', time: '14:03:05', level: 'ERROR', subsystem: 'telegram', message: 'send failed' },
    ],
    [
      'a subsystem and time that are no texts',
      { time: 1751378585000, level: 'debug', message: 'm', subsystem: 7 },
      { kind: 'parsed', time: '', level: 'DEBUG', subsystem: '', message: 'm' },
    ],
    ['a _meta that is no object', { _meta: null, level: 'warn', message: 'm' }, { kind: 'parsed', time: '', level: 'WARN', subsystem: '', message: 'm' }],
  ])('%s', (_, record, expected) => {
    expect(parseLogLine(line(record))).toEqual(expected)
  })
})

describe('a raw line', () => {
  it.each([
    'gateway starting (not JSON)',
    '{"level":"info","message":',
    '[1,2,3]',
    '42',
    'null',
    '"a JSON text"',
    '{"level":"info"}',
    '{"message":"m","level":3}',
    '{"msg":"other logger","lvl":30}',
  ])('%s stays as it is', (raw) => {
    expect(parseLogLine(raw)).toEqual({ kind: 'raw', raw })
  })
})

describe('the shown time', () => {
  it.each<[string, unknown, string]>([
    ['an ISO timestamp as the local time of day', AT_140305, '14:03:05'],
    ['a 25-character text that is no date: its characters 12 to 19', '2026-07-01 14:03:05 +zzzz', '14:03:05'],
    ['exactly 19 characters that are no date', 'zzzz-zz-zz 09:08:07', '09:08:07'],
    ['a shorter text that is no date, as it is', 'tick 14:03:05 zzzz', 'tick 14:03:05 zzzz'],
    ['a word and a number, as they are', 'abc 1', 'abc 1'],
    ['a number, as it is', '12', '12'],
    ['no time', undefined, ''],
  ])('%s', (_, value, shown) => {
    expect(shownTime(value)).toBe(shown)
  })
})

describe('the level colours', () => {
  it.each([
    ['ERROR', '#f87171'],
    ['FATAL', '#f87171'],
    ['WARN', '#fbbf24'],
    ['INFO', '#5eb1ef'],
    ['DEBUG', '#a1a1aa'],
    ['TRACE', '#a1a1aa'],
    ['SILLY', '#a1a1aa'],
    ['NOTICE', '#a1a1aa'],
    ['', '#a1a1aa'],
  ])('%s is %s', (level, colour) => {
    expect(levelColour(level)).toBe(colour)
  })
})

describe('the filter', () => {
  const lines = [
    line({ 0: '{"subsystem":"gw"}', 1: 'Client Connected', _meta: meta({ name: '{"subsystem":"gw"}' }) }),
    line({ time: AT_140305, level: 'warn', message: 'slow reply', subsystem: 'cron' }),
    // the path of the source file is in the record but not shown, so it is not searched
    line({ 0: 'disk full', _meta: meta({ logLevelName: 'ERROR', path: { fileName: 'console-abc.js' } }) }),
    'plain Startup banner',
  ].map(parseLogLine)
  const messages = (kept: LogLine[]) => kept.map((l) => (l.kind === 'raw' ? l.raw : l.message))

  it.each<[string, string[]]>([
    ['', ['Client Connected', 'slow reply', 'disk full', 'plain Startup banner']],
    ['   ', ['Client Connected', 'slow reply', 'disk full', 'plain Startup banner']],
    ['  GW ', ['Client Connected']],
    ['client connected', ['Client Connected']],
    ['Warn', ['slow reply']],
    ['error openclaw disk', ['disk full']],
    ['error disk', []],
    ['14:03:05 info', ['Client Connected']],
    ['startup', ['plain Startup banner']],
    ['console-abc', []],
    ['_meta', []],
  ])('"%s" keeps %j', (filter, kept) => {
    expect(messages(filterLines(lines, filter))).toEqual(kept)
  })
})
