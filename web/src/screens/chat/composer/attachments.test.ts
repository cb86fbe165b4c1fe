// The naming and size rules of attachments: which names are refused, the size an image is
// redrawn at, and the names of redrawn and pasted images.
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { BLOCKED_EXTENSIONS, extensionOf, isBlockedName, jpegName, pastedImageName, scaledSize } from './attachments'

describe('extensions', () => {
  it.each([
    ['report.PDF', 'pdf'],
    ['archive.tar.gz', 'gz'],
    ['Makefile', ''],
    ['.bashrc', 'bashrc'],
    ['trailing.', ''],
    ['photo.JpEg', 'jpeg'],
  ])('%s -> "%s"', (name, ext) => {
    expect(extensionOf(name)).toBe(ext)
  })

  it.each([
    ['setup.EXE', true],
    ['deploy.sh', true],
    ['notes.sh.txt', false],
    ['tool.js', true],
    ['data.json', false],
    ['widget.Gadget', true],
    ['bash', false],
    ['image.png', false],
  ])('%s blocked: %s', (name, blocked) => {
    expect(isBlockedName(name)).toBe(blocked)
  })

  it('refuses the same 31 extensions as the native inspector', () => {
    const source = readFileSync(fileURLToPath(new URL('../../../../../core/src/chat/attachment_files.cpp', import.meta.url)), 'utf8')
    const table = /kBlocked\{([^}]*)\}/.exec(source)?.[1] ?? ''
    const native = [...table.matchAll(/"([^"]+)"/g)].map((m) => m[1])
    expect(native).toHaveLength(31)
    expect([...BLOCKED_EXTENSIONS].sort()).toEqual(native.sort())
  })
})

describe('the size an image is drawn at', () => {
  it.each([
    [3000, 2000, 1568, 1045],
    [2000, 3000, 1045, 1568],
    [1568, 1000, 1568, 1000],
    [1000, 800, 1000, 800],
    [1569, 1569, 1568, 1568],
    [4000, 3, 1568, 1], // 1.176 rounds to 1
    [10000, 1, 1568, 1], // 0.1568 would round to 0
    [3136, 1001, 1568, 501], // 500.5 rounds up
  ])('%i x %i -> %i x %i', (w, h, width, height) => {
    expect(scaledSize(w, h)).toMatchObject({ width, height })
  })

  it('keeps the scale at 1 up to the limit', () => {
    expect(scaledSize(1568, 20).scale).toBe(1)
    expect(scaledSize(1569, 20).scale).toBeLessThan(1)
  })
})

describe('names', () => {
  it.each([
    ['shot.PNG', 'shot.jpg'],
    ['scan.tiff', 'scan.jpg'],
    ['scan.TIF', 'scan.jpg'],
    ['phone.heic', 'phone.jpg'],
    ['anim.gif', 'anim.jpg'],
    ['photo.jpeg', 'photo.jpeg'],
    ['photo.jpg', 'photo.jpg'],
    ['png', 'png'],
    ['my.png.backup', 'my.png.backup'],
  ])('redrawn %s -> %s', (name, renamed) => {
    expect(jpegName(name)).toBe(renamed)
  })

  it.each([
    ['', 'image/png', 'pasted-image.png'],
    ['image.png', 'image/png', 'pasted-image.png'],
    ['image.jpeg', 'image/jpeg', 'pasted-image.jpg'],
    ['', 'image/webp', 'pasted-image.webp'],
    ['', 'image/', 'pasted-image.png'],
    ['', '', 'pasted-image.png'],
    ['Screenshot 2024.png', 'image/png', 'Screenshot 2024.png'],
    ['image', 'image/png', 'image'],
    ['my-image.png', 'image/png', 'my-image.png'],
  ])('pasted "%s" (%s) -> %s', (name, mime, want) => {
    expect(pastedImageName(name, mime)).toBe(want)
  })
})
