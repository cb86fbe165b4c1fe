// The chat view's rules as tables.
import { describe, expect, it } from 'vitest'
import { NO_RESPONSE, agentNameOf, noOpWriteFile, titleCut, titleFromTexts } from './rules'

describe('titles', () => {
  const thirtyOne = '👍🏽' + 'abcdefghijklmnopqrstuvwxyz1234' // 31 clusters, the first of two code points
  it.each([
    ['short enough', 'Plan the trip', 'Plan the trip'],
    ['line feeds become blanks', '  first line\nsecond  ', 'first line second'],
    ['31 clusters: 30 and an ellipsis', thirtyOne, '👍🏽' + 'abcdefghijklmnopqrstuvwxyz123' + '\u2026'],
    ['exactly 30 kept whole', 'x'.repeat(30), 'x'.repeat(30)],
    ['blank', ' \n ', ''],
  ])('%s', (_, text, title) => {
    expect(titleCut(text)).toBe(title)
  })

  it.each([
    ['新建聊天', ['  ', 'Hello there'], 'Hello there'], // the first text with a non-empty cut
    ['  New chat ', ['Hi'], 'Hi'],
    ['', ['Hi'], 'Hi'],
    ['My own title', ['Hi'], null],
    ['新会话', ['   '], null],
  ] as const)('title %j from %j', (current, texts, title) => {
    expect(titleFromTexts(current, texts)).toBe(title)
  })

  // The title reads as the message does on screen: its Markdown markers left out.
  it.each([
    ['emphasis', 'Hello, please **summarise** the attached report', 'Hello, please summarise the at\u2026'],
    ['a heading and a list', '# Trip\n\n- *book* hotel\n- pack', 'Trip book hotel pack'],
    ['a link and code', 'Read [the guide](https://docs.example.com/a) and run `npm ci`', 'Read the guide and run npm ci'],
    ['a quote and a fence', '> ~~old~~ plan\n\n```\nls -l\n```', 'old plan ls -l'],
    ['markers only', '**  **', null],
  ] as const)('from Markdown: %s', (_, text, title) => {
    expect(titleFromTexts('New chat', ['', text])).toBe(title)
  })
})

describe('the agent the composer names', () => {
  const agents = [{ id: 'main' }, { id: 'ops', name: 'Ops desk' }, { id: 'ann', name: 'ann', identity: { name: 'Ann' } }]
  it.each([
    ['listed without a name: its id', 'main', 'main'],
    ['its configured name', 'ops', 'Ops desk'],
    ['its identity first', 'ann', 'Ann'],
    ['not listed (yet): its id', 'research', 'research'],
  ])('%s', (_, id, name) => {
    expect(agentNameOf(agents, id)).toBe(name)
  })
})

describe('the no-op write repair', () => {
  it('knows the lost-summary text', () => {
    expect(NO_RESPONSE.test("agent COULDN'T generate a response")).toBe(true)
    expect(NO_RESPONSE.test('Agent could not generate a response.')).toBe(true)
    expect(NO_RESPONSE.test('Agent generated a response')).toBe(false)
  })

  const noChange = (path: string) => `No changes made to ${path}. The file already has identical content.`
  it.each([
    ['a string result', [{ role: 'toolResult', content: noChange('C:\\work\\notes\\todo.md') }], 'todo.md'],
    ['parts, trailing slashes', [{ role: 'tool', content: [{ type: 'text', text: 'ok' }, { text: noChange('/srv/site/dir/') }] }], 'dir'],
    ['the last tool message counts', [{ role: 'tool', content: noChange('a.txt') }, { role: 'tool', content: 'wrote b.txt' }], null],
    ['later assistant text is passed over', [{ role: 'tool', content: noChange('a.txt') }, { role: 'assistant', content: 'x' }], 'a.txt'],
    ['no tool message', [{ role: 'assistant', content: noChange('a.txt') }], null],
  ])('%s', (_, history, file) => {
    expect(noOpWriteFile(history)).toBe(file)
  })
})
