// The page's font stacks, read from the style sheet (the test DOM loads no fonts): every stack
// names the colour emoji font the set-up installs, so emoji (skills, personas, an agent's emoji)
// draw in colour instead of as empty boxes, and names it last, after the generic family: the
// emoji font also carries the space and the digits, and before the generic family (when none of
// the named text fonts is on the machine, as on Linux) it drew every space and digit at its width.
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'base.css'), 'utf8')

// Each definition of `--vel-font-<name>`, its families in order, quotes dropped.
function stacks(name: string): string[][] {
  return [...css.matchAll(new RegExp(`--vel-font-${name}:([^;]+);`, 'g'))].map(([, value]) =>
    value!.split(',').map((family) => family.trim().replace(/^'|'$/g, '')),
  )
}

const EMOJI = 'Noto Color Emoji'

describe('the font stacks', () => {
  it.each([
    ['sans', 'sans-serif', 2],
    ['mono', 'monospace', 1],
  ])('every %s stack ends with %s, then the emoji font', (name, generic, count) => {
    const found = stacks(name)
    expect(found).toHaveLength(count)
    for (const families of found) expect(families.slice(-2)).toEqual([generic, EMOJI])
  })
})
