// @vitest-environment happy-dom
// The menu: its button says whether the popover is open; Escape, the backdrop and the caller
// close it and give the focus back to the button; Escape goes no further than an open menu; the
// arrow keys open it and move among its controls, but leave a slider's arrows alone. Without a
// backdrop, a press or an Escape beside it closes it and goes on.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import VelMenu from './VelMenu.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

const open = ref(false)
const windowKeys: string[] = []
const onWindowKey = (e: KeyboardEvent) => windowKeys.push(e.key)

// A menu of three options (the middle one disabled) and a slider, beside another button.
function mountMenu(modal = true): VueWrapper {
  open.value = false
  windowKeys.length = 0
  const Page = defineComponent(() => () => [
    h('button', { id: 'elsewhere', type: 'button' }, 'Elsewhere'),
    h(
      VelMenu,
      { open: open.value, 'onUpdate:open': (v: boolean) => (open.value = v), closeLabel: 'Close menu', closeTestid: 'menu-close', modal },
      {
        trigger: ({ trigger }: { trigger: Record<string, unknown> }) => h('button', { ...trigger, id: 'trigger', type: 'button' }, 'Model'),
        default: ({ close }: { close: () => void }) => [
          h('button', { id: 'one', type: 'button', onClick: close }, 'One'),
          h('button', { id: 'two', type: 'button', disabled: true }, 'Two'),
          h('div', { id: 'slider', role: 'slider', tabindex: 0 }),
          h('button', { id: 'three', type: 'button' }, 'Three'),
        ],
      },
    ),
  ])
  wrapper = mount(Page, { attachTo: document.body })
  return wrapper
}

const byId = (id: string) => document.getElementById(id) as HTMLElement
function press(key: string, on: Element = document.activeElement ?? document.body): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })
  on.dispatchEvent(event)
  return event
}

describe('the menu', () => {
  afterEach(() => window.removeEventListener('keydown', onWindowKey))

  it('opens from its button, says so, and closes on Escape with the focus back on the button', async () => {
    mountMenu()
    window.addEventListener('keydown', onWindowKey)
    const trigger = byId('trigger')
    expect(trigger.getAttribute('aria-expanded')).toBe('false')
    trigger.click()
    await nextTick()
    expect(trigger.getAttribute('aria-expanded')).toBe('true')
    expect(byId(trigger.getAttribute('aria-controls')!).contains(byId('one'))).toBe(true)

    byId('three').focus()
    const escape = press('Escape')
    await nextTick()
    await nextTick()
    expect(open.value).toBe(false)
    expect(document.getElementById('one')).toBeNull()
    expect(document.activeElement).toBe(trigger)
    expect(escape.defaultPrevented).toBe(true)
    // The open menu took that Escape; a second one, with the menu closed, goes on to the page.
    expect(windowKeys).toEqual([])
    press('Escape')
    expect(windowKeys).toEqual(['Escape'])
  })

  it('closes on a click beside it, on a choice, and when the caller closes it; the focus goes back from inside only', async () => {
    mountMenu()
    const trigger = byId('trigger')
    trigger.click()
    await nextTick()
    document.querySelector<HTMLElement>('[data-testid="menu-close"]')!.click()
    await nextTick()
    expect(open.value).toBe(false)

    trigger.click()
    await nextTick()
    byId('one').focus()
    byId('one').click()
    await nextTick()
    await nextTick()
    expect(open.value).toBe(false)
    expect(document.activeElement).toBe(trigger)

    // Closed by the caller while the focus is elsewhere on the page: it stays there.
    open.value = true
    await nextTick()
    byId('elsewhere').focus()
    open.value = false
    await nextTick()
    await nextTick()
    expect(document.activeElement).toBe(byId('elsewhere'))
  })

  it('opens on Arrow Down or Up at the first or last control and moves among the enabled controls; a slider keeps its arrows', async () => {
    mountMenu()
    const trigger = byId('trigger')
    trigger.focus()
    press('ArrowDown')
    await nextTick()
    await nextTick()
    expect(open.value).toBe(true)
    expect(document.activeElement?.id).toBe('one')
    const visited: string[] = []
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowUp']) {
      // From the slider the arrows are the slider's own.
      if (document.activeElement?.id === 'slider') {
        const kept = press(key)
        expect(kept.defaultPrevented).toBe(false)
        byId('three').focus()
      } else press(key)
      visited.push(document.activeElement?.id ?? '')
    }
    expect(visited).toEqual(['slider', 'three', 'one', 'three'])

    press('Escape')
    await nextTick()
    await nextTick()
    press('ArrowUp', trigger)
    await nextTick()
    await nextTick()
    expect(document.activeElement?.id).toBe('three')
  })

  it('without a backdrop closes on a press beside it, and that press still reaches its target', async () => {
    mountMenu(false)
    let reached = 0
    byId('elsewhere').addEventListener('click', () => (reached += 1))
    byId('trigger').click()
    await nextTick()
    expect(document.querySelector('.vel-menu__backdrop')).toBeNull()
    byId('one').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    await nextTick()
    expect(open.value).toBe(true)
    byId('elsewhere').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    byId('elsewhere').click()
    await nextTick()
    expect(open.value).toBe(false)
    expect(reached).toBe(1)
  })

  it('without a backdrop closes on an Escape from anywhere on the page, and lets it go on', async () => {
    mountMenu(false)
    window.addEventListener('keydown', onWindowKey)
    byId('trigger').click()
    await nextTick()
    byId('elsewhere').focus()
    const escape = press('Escape')
    await nextTick()
    expect(open.value).toBe(false)
    expect([escape.defaultPrevented, windowKeys]).toEqual([false, ['Escape']])
    // Taken by a handler before it: the menu stays open.
    open.value = true
    await nextTick()
    byId('elsewhere').addEventListener('keydown', (e) => e.preventDefault())
    press('Escape')
    await nextTick()
    expect(open.value).toBe(true)
  })
})
