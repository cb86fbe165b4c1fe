// @vitest-environment happy-dom
// Copying the report: the selection's copy command first, the clipboard interface when the page
// refuses it, and no failure either way.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { copyBySelection } from './clipboard'

afterEach(() => {
  Reflect.deleteProperty(document, 'execCommand')
})

describe('copying by selection', () => {
  it.each<[string, () => boolean, boolean]>([
    ['the page copies', () => true, false],
    ['the page refuses', () => false, true],
    ['the page throws', () => {
      throw new Error('SecurityError')
    }, true],
  ])('%s (the clipboard interface used: %s)', async (_, execCommand, fallsBack) => {
    const selected: string[] = []
    const exec = vi.fn((command: string) => {
      const area = document.querySelector('textarea')
      selected.push(`${command}:${area?.value}:${area?.selectionStart}-${area?.selectionEnd}`)
      return execCommand()
    })
    Object.defineProperty(document, 'execCommand', { value: exec, configurable: true })
    const writeText = vi.fn(async () => {})
    await copyBySelection('line 1\nline 2', document, { writeText })
    expect(selected).toEqual(['copy:line 1\nline 2:0-13'])
    expect(writeText.mock.calls).toEqual(fallsBack ? [['line 1\nline 2']] : [])
    expect(document.querySelector('textarea')).toBeNull()
  })

  it('ends quietly when the clipboard interface fails too, or is missing', async () => {
    Object.defineProperty(document, 'execCommand', { value: () => false, configurable: true })
    await expect(copyBySelection('x', document, { writeText: () => Promise.reject(new Error('denied')) })).resolves.toBeUndefined()
    await expect(copyBySelection('x', document, undefined)).resolves.toBeUndefined()
  })
})
