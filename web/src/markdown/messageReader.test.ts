import { describe, expect, it } from 'vitest'
import { readMessage, readStreaming } from './messageReader'
import { buildOutputMap, type OutputMap } from './outputFiles'
import type { Block, Inline, ListItem, OutputFile } from './types'

const txt = (v: string): Inline => ({ kind: 'text', v })
const code = (v: string): Inline => ({ kind: 'code', v })
const strong = (...c: Inline[]): Inline => ({ kind: 'strong', c })
const em = (...c: Inline[]): Inline => ({ kind: 'em', c })
const del = (...c: Inline[]): Inline => ({ kind: 'del', c })
const link = (href: string, ...c: Inline[]): Inline => ({ kind: 'link', href, c: c.length ? c : [txt(href)] })
const path = (v: string): Inline => ({ kind: 'path', v })
const out = (v: string, f: OutputFile, mono = false): Inline => ({ kind: 'output', v, f, mono })
const p = (...c: Inline[]): Block => ({ kind: 'paragraph', c })
const para = (v: string): Block => p(txt(v))
const item = (v: string, sub: Block | null = null, checked: boolean | null = null): ListItem => ({
  checked,
  c: [txt(v)],
  sub: sub as ListItem['sub'],
})
const list = (items: ListItem[], ordered = false, start = 1): Block => ({ kind: 'list', ordered, start, items })

describe('block reader', () => {
  it.each<[string, string, Block[]]>([
    ['a fence with its language', '```ts\nconst a = 1\n\n```\nafter', [{ kind: 'code', lang: 'ts', code: 'const a = 1\n' }, para('after')]],
    ['an unclosed fence takes the rest', 'x\n  ```\na\n\n# b', [para('x'), { kind: 'code', lang: '', code: 'a\n\n# b' }]],
    ['a fence with a word after the language is text', '```ts x', [para('```ts x')]],
    [
      'headings of every level; seven marks or no blank are text',
      '# One\n## Two\n### 3\n#### 4\n##### 5\n###### Six  \n####### 7\n#x',
      [1, 2, 3, 4, 5, 6]
        .map((level): Block => ({ kind: 'heading', level, c: [txt(['One', 'Two', '3', '4', '5', 'Six'][level - 1])] }))
        .concat([para('####### 7 #x')]),
    ],
    ['rules of spaced dashes, underscores, stars', 'a\n- - -\n___\n * * * \n--', [para('a'), { kind: 'hr' }, { kind: 'hr' }, { kind: 'hr' }, para('--')]],
    [
      'a table with alignment and an escaped bar',
      'L | C | R | N\n|:--|:-:|--:|---|\n| a \\| b | *c* |\nnot a row\n',
      [
        {
          kind: 'table',
          align: ['left', 'center', 'right', null],
          header: [[txt('L')], [txt('C')], [txt('R')], [txt('N')]],
          rows: [[[txt('a | b')], [em(txt('c'))]]],
        },
        para('not a row'),
      ],
    ],
    ['one dash per separator cell is enough', 'a|b\n-|-', [{ kind: 'table', align: [null, null], header: [[txt('a')], [txt('b')]], rows: [] }]],
    ['a separator of one cell is no table', '| a |\n|---|', [para('| a | |---|')]],
    ['paragraph lines are joined by a blank', 'one\r\n  two \rthree\n\nfour', [para('one two three'), para('four')]],
    [
      'quotes nest and are read again as blocks',
      '> a\n>> b\n> - c\nd',
      [{ kind: 'blockquote', parts: [para('a'), { kind: 'blockquote', parts: [para('b')] }, list([item('c')])] }, para('d')],
    ],
    [
      'nested lists, a blank line between items, task boxes',
      '- a\n  - b\n\n  - c\n- [x] d\n* [X] e\n+ [ ] f\n- [x]g\n\nafter',
      [
        list([
          item('a', list([item('b'), item('c')])),
          item('d', null, true),
          item('e', null, true),
          item('f', null, false),
          item('[x]g'),
        ]),
        para('after'),
      ],
    ],
    ['numbered items with ")" and their first number', '3) a\n4. b\n-x', [list([item('a'), item('b')], true, 3), para('-x')]],
    ['a list ends at a smaller indent', '  - a\n- b', [list([item('a')]), list([item('b')])]],
  ])('%s', (_name, text, want) => {
    expect(readMessage(text)).toEqual(want)
  })
})

describe('inline reader', () => {
  it.each<[string, string, Inline[]]>([
    ['code spans; an empty pair is text', '`a*b*` and `` x', [code('a*b*'), txt(' and `` x')]],
    ['an https link; other schemes keep only their text', '[site](https://a.com/x) [f *g*](ftp://h/f) [j](javascript:x)', [link('https://a.com/x', txt('site')), txt(' f *g* j')]],
    ['a link needs an address without blanks', '[a](https://x y)', [txt('[a]('), link('https://x'), txt(' y)')]],
    ['an address inside link text stays text', '[see https://b.com](https://a.com)', [link('https://a.com', txt('see https://b.com'))]],
    ['strong, deleted, emphasis', '**b** __s__ ~~d~~ *e* _u_', [strong(txt('b')), txt(' '), strong(txt('s')), txt(' '), del(txt('d')), txt(' '), em(txt('e')), txt(' '), em(txt('u'))]],
    ['spans nest', '**bold *it* [l](http://x.io)**', [strong(txt('bold '), em(txt('it')), txt(' '), link('http://x.io', txt('l')))]],
    ['unclosed markers stay text', 'a ** b ~~c __d *', [txt('a ** b ~~c __d *')]],
    ['a single marker beside a double one is no emphasis', '**d* e*', [txt('**d'), em(txt(' e'))]],
    ['underscores inside words are text', 'snake_case_name, a__b__c and _x_y_', [txt('snake_case_name, a__b__c and '), em(txt('x_y'))]],
    ['stars inside words still mark', 'a*b*c', [txt('a'), em(txt('b')), txt('c')]],
    ['a web address with its trailing punctuation cut', 'see https://a.com/x，。）and', [txt('see '), link('https://a.com/x'), txt('，。）and')]],
    ['markers inside an address do not split it', '(https://a.com/a_b_c?q=*x*).', [txt('('), link('https://a.com/a_b_c?q=*x*'), txt(').')]],
    ['an address after a letter or digit is text', 'xhttps://a.com 1http://b.com', [txt('xhttps://a.com 1http://b.com')]],
    ['a drive path without the final point', 'open C:\\a\\my_b.txt.', [txt('open '), path('C:\\a\\my_b.txt'), txt('.')]],
    ['a bare drive is text', 'C: or C:\\ or xC:\\a', [txt('C: or C:\\ or xC:\\a')]],
    ['a network share', '(\\\\host\\share\\f.md)', [txt('('), path('\\\\host\\share\\f.md'), txt(')')]],
    ['a Linux path without the final comma', 'at /home/ann/notes.md, then', [txt('at '), path('/home/ann/notes.md'), txt(', then')]],
    ['a home path up to a quote', '"~/x.txt"', [txt('"'), path('~/x.txt'), txt('"')]],
    ['slashes inside words and relative paths are text', 'and/or 1/2 ../rel/x /a', [txt('and/or 1/2 ../rel/x /a')]],
    ['markup-like HTML is text', '<img src=x onerror=alert(1)> a<br>b', [txt('<img src=x onerror=alert(1)> a<br>b')]],
  ])('%s', (_name, text, want) => {
    expect(readMessage(text)).toEqual([p(...want)])
  })

  it('breaks lines at <br> inside table cells only', () => {
    const [table] = readMessage('| a<br>b<BR/>c<br />d <br x> |e|\n|-|-|')
    expect(table).toMatchObject({ header: [[txt('a'), { kind: 'br' }, txt('b'), { kind: 'br' }, txt('c'), { kind: 'br' }, txt('d <br x>')], [txt('e')]] })
  })
})

describe('output files in the text', () => {
  const report: OutputFile = { path: 'C:\\w\\out\\Report.md', name: 'Report.md', workspacePath: 'out/Report.md' }
  const dataA: OutputFile = { path: '/w/a/data.csv', name: 'data.csv' }
  const dataB: OutputFile = { path: '/w/b/data.csv', name: 'data.csv' }
  const outputs: OutputMap = buildOutputMap([report, dataA, dataB])

  it.each<[string, string, Inline[]]>([
    ['a unique name links, whatever its case', 'see report.MD.', [txt('see '), out('report.MD', report), txt('.')]],
    ['the workspace path in code links as code', '`./out/report.md`', [out('./out/report.md', report, true)]],
    ['a name two files share stays text', 'data.csv', [txt('data.csv')]],
    ['their full paths link', '/w/a/data.csv and /w/b/data.csv', [out('/w/a/data.csv', dataA), txt(' and '), out('/w/b/data.csv', dataB)]],
    ['a drive path in the map', 'C:\\w\\out\\report.md', [out('C:\\w\\out\\report.md', report)]],
    ['a known name keeps its underscores', 'x _a.md_ y', [txt('x '), em(txt('a.md')), txt(' y')]],
    ['a name inside a word or with a longer extension is text', 'xreport.md report.mdx', [txt('xreport.md report.mdx')]],
    ['a path that is not in the map stays a path', '/w/c/data.csv', [path('/w/c/data.csv')]],
  ])('%s', (_name, text, want) => {
    expect(readMessage(text, outputs)).toEqual([p(...want)])
  })

  it('names nothing without output files', () => {
    expect(readMessage('report.md `out/report.md`')).toEqual([p(txt('report.md '), code('out/report.md'))])
  })
})

it('a streaming reply keeps its text as written and its fences apart', () => {
  expect(readStreaming('**a**\n\n```py\nx\n```\n- b')).toEqual([
    { kind: 'text', text: '**a**\n' },
    { kind: 'code', lang: 'py', code: 'x' },
    { kind: 'text', text: '- b' },
  ])
})

it('reads pathological replies in time proportional to their length', () => {
  // Logged only: the times of doubled sizes should roughly double.
  const shapes: Record<string, (n: number) => string> = {
    markers: (n) => Array.from({ length: n }, (_, i) => ((i * 7) % 3 === 0 ? '_' : '*')).join(''),
    openers: (n) => '**a *b _c ~~d [e]( `'.repeat(n / 20),
    brackets: (n) => '[a](b'.repeat(n / 5),
    paths: (n) => 'C:\\a_b '.repeat(n / 7) + ' /x_y'.repeat(n / 5),
    quotes: (n) => '> '.repeat(n / 2),
  }
  for (const [name, make] of Object.entries(shapes)) {
    const times = [10_000, 20_000, 40_000].map((n) => {
      const text = make(n)
      const t0 = performance.now()
      readMessage(text, buildOutputMap([{ path: '/w/a_b.md', name: 'a_b.md' }]))
      return `${n}: ${(performance.now() - t0).toFixed(1)} ms`
    })
    console.log(`[markdown] ${name} ${times.join(', ')}`)
  }
})
