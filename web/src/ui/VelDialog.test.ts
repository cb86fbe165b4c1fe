// @vitest-environment happy-dom
// The modal dialog: its name for assistive technology, how it is left (Escape, the backdrop),
// where the focus goes when it opens, while it is open and when it closes.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref, type VNode } from 'vue'
import VelDialog from './VelDialog.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

// A button, an input, a disabled button (no stop for Tab) and a last button.
const controls = (): VNode[] => [
  h('button', { id: 'first', type: 'button' }, 'First'),
  h('input', { id: 'middle' }),
  h('button', { id: 'disabled', type: 'button', disabled: true }, 'Off'),
  h('button', { id: 'last', type: 'button' }, 'Last'),
]

// A page with a button that had the focus before the dialog opened, and the dialog opened from
// it. `closes` counts the dialog's close events; `shown` removes it.
async function openDialog(props: Record<string, unknown> = {}, content: () => (VNode | null)[] = controls) {
  const shown = ref(false)
  const closes = ref(0)
  const Page = defineComponent(() => () => [
    h('button', { id: 'opener', type: 'button' }, 'Open'),
    shown.value ? h(VelDialog, { title: 'Rename agent', ...props, onClose: () => closes.value++ }, content) : null,
  ])
  wrapper = mount(Page, { attachTo: document.body })
  byId('opener').focus()
  shown.value = true
  await nextTick()
  return { shown, closes, panel: () => document.querySelector<HTMLElement>('[role="dialog"]')! }
}

const byId = (id: string) => document.getElementById(id) as HTMLElement

function press(key: string, init: KeyboardEventInit = {}, on: EventTarget = document.activeElement ?? document) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init })
  on.dispatchEvent(event)
  return event
}

async function clickFrom(down: Element, up: Element) {
  down.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }))
  up.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }))
  await nextTick()
}

describe('the dialog', () => {
  it('is a modal dialog named by its title, visible or hidden, and carries the caller’s attributes', async () => {
    for (const hideTitle of [false, true]) {
      const { panel, shown } = await openDialog({ hideTitle, 'data-testid': 'rename-dialog' })
      const dialog = panel()
      expect(dialog.getAttribute('aria-modal')).toBe('true')
      expect(dialog.dataset.testid).toBe('rename-dialog')
      const title = document.getElementById(dialog.getAttribute('aria-labelledby')!)
      expect(title?.textContent?.trim()).toBe('Rename agent')
      expect(dialog.contains(title)).toBe(true)
      expect(title?.classList.contains('vel-dialog__title--hidden')).toBe(hideTitle)
      shown.value = false
      await nextTick()
      wrapper!.unmount()
      wrapper = null
    }
  })

  it.each<[string, Record<string, unknown>, () => KeyboardEvent, number]>([
    ['Escape', {}, () => press('Escape'), 1],
    ['Escape sent to the window', {}, () => press('Escape', {}, window), 1],
    ['Escape sent to the document, not bubbling', {}, () => press('Escape', { bubbles: false }, document), 1],
    ['Escape that ends a composition', {}, () => press('Escape', { isComposing: true }), 0],
    ['Escape when the dialog must stay', { closeOnEscape: false }, () => press('Escape'), 0],
    ['another key', {}, () => press('Enter'), 0],
  ])('%s', async (_name, props, send, closes) => {
    const dialog = await openDialog(props)
    const event = send()
    expect(dialog.closes.value).toBe(closes)
    if (closes) expect(event.defaultPrevented).toBe(true)
  })

  it('closes on a click on the backdrop, not on one inside or one that began inside', async () => {
    const { closes, panel } = await openDialog()
    const backdrop = panel().parentElement!
    await clickFrom(byId('first'), byId('first'))
    await clickFrom(panel(), panel())
    await clickFrom(byId('middle'), backdrop)
    expect(closes.value).toBe(0)
    await clickFrom(backdrop, backdrop)
    expect(closes.value).toBe(1)
  })

  it('stays on a click on the backdrop when told to, and keeps the focus inside', async () => {
    const { closes, panel } = await openDialog({ closeOnBackdrop: false })
    const backdrop = panel().parentElement!
    const down = new MouseEvent('mousedown', { bubbles: true, cancelable: true })
    backdrop.dispatchEvent(down)
    backdrop.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    expect(down.defaultPrevented).toBe(true)
    expect(closes.value).toBe(0)
  })

  it.each<[string, string, boolean, string | null]>([
    ['Tab on the last control goes round to the first', 'last', false, 'first'],
    ['Shift+Tab on the first goes round to the last', 'first', true, 'last'],
    ['Tab in between is the browser’s', 'middle', false, null],
    ['Shift+Tab in between is the browser’s', 'middle', true, null],
    ['Tab on the dialog itself goes to the first', 'dialog', false, 'first'],
    ['Shift+Tab on the dialog itself goes to the last', 'dialog', true, 'last'],
    ['Tab from outside comes back in', 'opener', false, 'first'],
    ['Shift+Tab from outside comes back in at the end', 'opener', true, 'last'],
  ])('%s', async (_name, from, shiftKey, to) => {
    const { panel } = await openDialog()
    const start = from === 'dialog' ? panel() : byId(from)
    start.focus()
    const event = press('Tab', { shiftKey })
    expect(event.defaultPrevented).toBe(to !== null)
    expect(document.activeElement).toBe(to === null ? start : byId(to))
  })

  it('keeps the focus on itself when nothing inside takes it', async () => {
    const { panel } = await openDialog({}, () => [h('p', 'Nothing to press')])
    expect(document.activeElement).toBe(panel())
    for (const shiftKey of [false, true]) {
      expect(press('Tab', { shiftKey }).defaultPrevented).toBe(true)
      expect(document.activeElement).toBe(panel())
    }
  })

  it.each<[string, Record<string, unknown>, string]>([
    ['the first control', {}, 'first'],
    ['the control the caller names', { initialFocus: '#last' }, 'last'],
    ['the first control when the named one is missing', { initialFocus: '#gone' }, 'first'],
  ])('takes the focus when it opens: %s, and gives it back when it closes', async (_name, props, focused) => {
    const { shown } = await openDialog(props)
    expect(document.activeElement).toBe(byId(focused))
    shown.value = false
    await nextTick()
    expect(document.querySelector('[role="dialog"]')).toBeNull()
    expect(document.activeElement).toBe(byId('opener'))
  })

  it('leaves the focus where it went when something outside took it', async () => {
    const { shown } = await openDialog()
    const elsewhere = document.createElement('button')
    document.body.append(elsewhere)
    elsewhere.focus()
    shown.value = false
    await nextTick()
    expect(document.activeElement).toBe(elsewhere)
    elsewhere.remove()
  })

  it('answers the keyboard with the newest of two dialogs only, and gives the focus back to the older', async () => {
    const innerShown = ref(false)
    const innerCloses = ref(0)
    const outer = await openDialog({}, () => [
      h('button', { id: 'outer-button', type: 'button' }, 'Delete'),
      innerShown.value
        ? h(VelDialog, { title: 'Sure?', onClose: () => innerCloses.value++ }, () => [
            h('button', { id: 'inner-button', type: 'button' }, 'Yes'),
          ])
        : null,
    ])
    expect(document.activeElement).toBe(byId('outer-button'))
    innerShown.value = true
    await nextTick()
    expect(document.activeElement).toBe(byId('inner-button'))
    press('Tab')
    expect(document.activeElement).toBe(byId('inner-button'))
    press('Escape')
    expect([innerCloses.value, outer.closes.value]).toEqual([1, 0])

    innerShown.value = false
    await nextTick()
    expect(document.activeElement).toBe(byId('outer-button'))
    press('Escape')
    expect([innerCloses.value, outer.closes.value]).toEqual([1, 1])
  })

  it('counts a dialog shown together with one inside it as the older', async () => {
    const innerCloses = ref(0)
    const outer = await openDialog({}, () => [
      h(VelDialog, { title: 'Sure?', onClose: () => innerCloses.value++ }, () => [h('button', { type: 'button' }, 'Yes')]),
    ])
    press('Escape')
    expect([innerCloses.value, outer.closes.value]).toEqual([1, 0])
  })
})
