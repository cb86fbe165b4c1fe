import { describe, expect, it } from 'vitest'

import { orderedCatalogue, readPersonaFile } from './personaFiles'
import type { PersonaRecord } from './types'

const HEAD = [
  'id: design-ui-designer',
  'name: UI Designer',
  'emoji: 🎨',
  'division: Design',
  'description: Lays out screens: grids, type and "states".',
  'vibe: Pixels with a purpose.',
  'color: #a855f7',
  'specialty: Interface layout',
  'whenToUse: When a screen needs a layout',
]

const BODY = '# UI Designer\n\nI design screens.\n'

// A persona file of the given front-matter lines and body.
const file = (head: string[], body = BODY) => `---\n${head.join('\n')}\n---\n${body}`

// HEAD with the line of `key` replaced (or left out when `line` is null).
const withLine = (key: string, line: string | null) =>
  HEAD.flatMap((l) => (l.startsWith(`${key}:`) ? (line === null ? [] : [line]) : [l]))

const RECORD: PersonaRecord = {
  id: 'design-ui-designer',
  name: 'UI Designer',
  emoji: '🎨',
  division: 'Design',
  description: 'Lays out screens: grids, type and "states".',
  vibe: 'Pixels with a purpose.',
  color: '#a855f7',
  content: BODY,
  specialty: 'Interface layout',
  whenToUse: 'When a screen needs a layout',
}

describe('reading a persona file', () => {
  it.each<[string, string, Partial<PersonaRecord>]>([
    ['plain values as written, colons, quotes and # included', file(HEAD), {}],
    ['the fields in any order', file([...HEAD].reverse()), {}],
    ['an empty value written as ""', file(withLine('vibe', 'vibe: ""')), { vibe: '' }],
    ['a line break and edge spaces in a JSON string', file(withLine('vibe', 'vibe: " two\\nlines "')), { vibe: ' two\nlines ' }],
    ['a value that starts with a quote', file(withLine('vibe', 'vibe: "\\"Ship it\\", she said"')), { vibe: '"Ship it", she said' }],
    ['a JSON string where plain would do', file(withLine('color', 'color: "teal"')), { color: 'teal' }],
    ['a body without a final line break', file(HEAD, '# UI Designer\nlast line'), { content: '# UI Designer\nlast line' }],
    ['a body with its own "---" lines and blank lines at the ends', file(HEAD, '\n# UI Designer\n---\nmore\n\n'), { content: '\n# UI Designer\n---\nmore\n\n' }],
  ])('reads %s', (_name, text, changed) => {
    expect(readPersonaFile('p.md', text)).toStrictEqual({ ...RECORD, ...changed })
  })

  it.each([
    ['a blank line before the front matter', `\n${file(HEAD)}`, 'p.md, line 1: the file does not open with a "---" line'],
    ['Windows line ends', file(HEAD).replace(/\n/g, '\r\n'), 'p.md, line 1: the file does not open'],
    ['no closing line', `---\n${HEAD.join('\n')}\n${BODY}`, 'p.md: the front matter has no closing "---" line'],
    ['a closing line taken from the body', `---\n${HEAD.join('\n')}\n${BODY}---\n`, 'p.md, line 11: not a "key: value" line'],
    ['an unknown key', file([...HEAD, 'colour: teal']), 'p.md, line 11: unknown key "colour"'],
    ['the body\'s own field', file([...HEAD, 'content: text']), 'p.md, line 11: unknown key "content"'],
    ['a missing key', file(withLine('whenToUse', null)), 'p.md: the front matter lacks whenToUse'],
    ['several missing keys', file(HEAD.slice(0, 7)), 'p.md: the front matter lacks specialty, whenToUse'],
    ['a key given twice', file([...HEAD, 'vibe: Again.']), 'p.md, line 11: "vibe" is given twice'],
    ['no space after the colon', file(withLine('vibe', 'vibe:Pixels.')), 'p.md, line 7: not a "key: value" line'],
    ['a key without a value', file(withLine('vibe', 'vibe:')), 'p.md, line 7: not a "key: value" line'],
    ['a blank line among the fields', file(['', ...HEAD]), 'p.md, line 2: not a "key: value" line'],
    ['an indented key', file(withLine('vibe', ' vibe: Pixels.')), 'p.md, line 7: not a "key: value" line'],
    ['an empty plain value', file(withLine('vibe', 'vibe: ')), 'p.md, line 7: an empty value is written ""'],
    ['a plain value with a space at an end', file(withLine('vibe', 'vibe: Pixels. ')), 'p.md, line 7: a value with a space at an end'],
    ['a value with a space at its start', file(withLine('vibe', 'vibe:  Pixels.')), 'p.md, line 7: a value with a space at an end'],
    ['an unclosed JSON string', file(withLine('vibe', 'vibe: "Pixels.')), 'p.md, line 7: a value starting with " must be one JSON string'],
    ['text after a JSON string', file(withLine('vibe', 'vibe: "Pixels" with a purpose.')), 'p.md, line 7: a value starting with " must be one JSON string'],
    ['an empty body', file(HEAD, ''), 'p.md: no persona after the front matter'],
    ['a blank body', file(HEAD, '\n\n'), 'p.md: no persona after the front matter'],
  ])('refuses %s, naming the file', (_name, text, message) => {
    expect(() => readPersonaFile('p.md', text)).toThrow(message)
  })
})

// A persona file of division `division` with the given id.
const persona = (division: string, id: string) =>
  file([...withLine('id', `id: ${id}`).filter((l) => !l.startsWith('division:')), `division: ${division}`])

describe('putting the persona files in order', () => {
  it('lists the divisions in the given order and each by the numbers of its files', () => {
    const files = {
      './personas/paid-media/2-pm-b.md': persona('Paid Media', 'pm-b'),
      './personas/design/10-d-ten.md': persona('Design', 'd-ten'),
      './personas/design/9-d-nine.md': persona('Design', 'd-nine'),
      './personas/paid-media/01-pm-a.md': persona('Paid Media', 'pm-a'),
      './personas/design/02-d-two.md': persona('Design', 'd-two'),
    }
    const ids = orderedCatalogue(files, ['paid-media', 'design']).map((r) => `${r.division}/${r.id}`)
    expect(ids).toEqual(['Paid Media/pm-a', 'Paid Media/pm-b', 'Design/d-two', 'Design/d-nine', 'Design/d-ten'])
  })

  it.each<[string, Record<string, string>, string]>([
    ['a file name without a number', { './personas/design/d-one.md': persona('Design', 'd-one') }, './personas/design/d-one.md: a persona file is named <number>-<id>.md'],
    ['a file that is not Markdown', { './personas/design/1-d-one.txt': persona('Design', 'd-one') }, './personas/design/1-d-one.txt: a persona file is named'],
    ['a folder that is not listed', { './personas/art/1-a-one.md': persona('Art', 'a-one') }, './personas/art/1-a-one.md: the folder "art" is not one of the catalogue\'s divisions'],
    ['a listed division without files', { './personas/sales/1-s-one.md': persona('Sales', 's-one') }, 'the division "design" has no persona files'],
    ['a file name that is not the id', { './personas/design/1-d-one.md': persona('Design', 'd-uno') }, './personas/design/1-d-one.md: the file name does not end in the id "d-uno"'],
    ['a persona in another division\'s folder', { './personas/design/1-d-one.md': persona('Paid Media', 'd-one') }, './personas/design/1-d-one.md: the division "Paid Media" belongs in the folder "paid-media"'],
    ['two files with one number', { './personas/design/3-d-a.md': persona('Design', 'd-a'), './personas/design/03-d-b.md': persona('Design', 'd-b') }, './personas/design/03-d-b.md: ./personas/design/3-d-a.md has the same number'],
    ['a malformed file', { './personas/design/1-d-one.md': '# no front matter\n' }, './personas/design/1-d-one.md, line 1: the file does not open'],
  ])('refuses %s', (_name, files, message) => {
    expect(() => orderedCatalogue({ './personas/sales/1-s-one.md': persona('Sales', 's-one'), ...files }, ['sales', 'design'])).toThrow(message)
  })
})
