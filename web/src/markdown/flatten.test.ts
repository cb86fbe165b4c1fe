import { describe, expect, it } from 'vitest'
import { plainText, railPreview } from './flatten'
import { readMessage } from './messageReader'

const reply = [
  '# Title',
  '',
  'Para **b** [l](https://x.com) C:\\a.txt',
  '',
  '- a',
  '  - nested',
  '- [x] b',
  '',
  '---',
  '| h1 | h2 |',
  '|-|-|',
  '| c1 | x<br>y |',
  '',
  '> q',
  '> > qq',
  '',
  '```sh',
  '  ls -l',
  '```',
].join('\n')

describe('plain text', () => {
  it.each([
    ['markup removed, one line per item and row, rules left out', reply, 'Title\nPara b l C:\\a.txt\na\nb\nh1\th2\nc1\tx y\nq\nqq\n  ls -l'],
    ['trimmed', '\n\n```\n\n  x\n```\n\n', 'x'],
    ['empty for a rule alone', '***', ''],
  ])('%s', (_name, text, want) => {
    expect(plainText(readMessage(text))).toBe(want)
  })
})

describe('rail preview', () => {
  it.each([
    ['everything on one line, nested items included', reply.slice(0, reply.indexOf('---')), 'Title Para b l C:\\a.txt a nested b'],
    ['36 characters are kept', 'a'.repeat(36), 'a'.repeat(36)],
    ['37 become 33 and "..."', `${'a'.repeat(30)}\n\n  bbbbbbb`, `${'a'.repeat(30)} bb...`],
    ['characters, not code units', '😀'.repeat(37), `${'😀'.repeat(33)}...`],
    ['white space collapsed', '`a   b`\n\n\tc', 'a b c'],
  ])('%s', (_name, text, want) => {
    expect(railPreview(readMessage(text))).toBe(want)
  })
})
