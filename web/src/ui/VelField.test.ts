// @vitest-environment happy-dom
// The form field: its label names the control inside it, whether that is one of ours or a plain
// element bound through the slot, and its hint and error describe the control; the error is
// announced and marks the control invalid.
import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import VelField from './VelField.vue'
import VelInput from './VelInput.vue'
import VelSelect from './VelSelect.vue'

// The control a label points at, and the texts its aria-describedby names.
function named(root: Element, label: string): { control: HTMLElement; described: string[] } {
  const el = [...root.querySelectorAll('label')].find((l) => l.textContent === label)
  expect(el, `a label "${label}"`).toBeTruthy()
  const control = root.querySelector<HTMLElement>(`#${CSS.escape(el!.htmlFor)}`)!
  expect(control, `the control of "${label}"`).toBeTruthy()
  const ids = control.getAttribute('aria-describedby')?.split(' ') ?? []
  return { control, described: ids.map((id) => root.querySelector(`#${CSS.escape(id)}`)?.textContent ?? `<missing ${id}>`) }
}

describe('the field', () => {
  it('points its label at the control and describes it by the hint, for each kind of control', async () => {
    const text = ref('first')
    const Form = defineComponent(() => () => [
      h(VelField, { label: 'Account id', hint: 'Leave blank for default' }, () =>
        h(VelInput, { modelValue: text.value, 'onUpdate:modelValue': (v: string) => (text.value = v), 'data-testid': 'account' }),
      ),
      h(VelField, { label: 'Models' }, () => h(VelInput, { multiline: true, 'data-testid': 'models' })),
      h(VelField, { label: 'Type' }, () => h(VelSelect, { modelValue: 'b' }, () => [h('option', { value: 'a' }, 'A'), h('option', { value: 'b' }, 'B')])),
      h(VelField, { label: 'Plain' }, { default: ({ id, describedBy }: { id: string; describedBy?: string }) => h('input', { id, 'aria-describedby': describedBy, type: 'checkbox' }) }),
    ])
    const w = mount(Form, { attachTo: document.body })
    const account = named(w.element.parentElement!, 'Account id')
    expect(account.control.tagName).toBe('INPUT')
    expect(account.control.dataset.testid).toBe('account')
    expect(account.described).toEqual(['Leave blank for default'])
    expect(account.control.hasAttribute('aria-invalid')).toBe(false)

    // Typing reaches the model; the model reaches the field.
    await w.get('[data-testid="account"]').setValue('ops')
    expect(text.value).toBe('ops')
    text.value = 'main'
    await nextTick()
    expect((account.control as HTMLInputElement).value).toBe('main')

    expect(named(w.element.parentElement!, 'Models').control.tagName).toBe('TEXTAREA')
    const type = named(w.element.parentElement!, 'Type').control as HTMLSelectElement
    expect([type.tagName, type.value]).toEqual(['SELECT', 'b'])
    expect(named(w.element.parentElement!, 'Plain').control.getAttribute('type')).toBe('checkbox')

    // Two fields never share an id.
    const ids = [...document.querySelectorAll('input, textarea, select')].map((c) => c.id)
    expect(new Set(ids).size).toBe(4)
    w.unmount()
  })

  it('announces its error, marks the control invalid and describes it by hint and error, and clears both', async () => {
    const error = ref('')
    const Form = defineComponent(() => () =>
      h(VelField, { label: 'Gateway URL', hint: 'ws:// or wss://', error: error.value, errorTestid: 'url-error' }, () => h(VelInput, { mono: true })),
    )
    const w = mount(Form, { attachTo: document.body })
    const root = w.element.parentElement!
    expect(w.find('[role="alert"]').exists()).toBe(false)

    error.value = 'Use a ws:// or wss:// address'
    await nextTick()
    const alert = w.get('[role="alert"]')
    expect(alert.text()).toBe('Use a ws:// or wss:// address')
    expect(alert.attributes('data-testid')).toBe('url-error')
    const { control, described } = named(root, 'Gateway URL')
    expect(control.getAttribute('aria-invalid')).toBe('true')
    expect(described).toEqual(['ws:// or wss://', 'Use a ws:// or wss:// address'])
    expect(control.classList.contains('vel-input--mono')).toBe(true)

    error.value = ''
    await nextTick()
    expect(w.find('[role="alert"]').exists()).toBe(false)
    expect(control.hasAttribute('aria-invalid')).toBe(false)
    expect(named(root, 'Gateway URL').described).toEqual(['ws:// or wss://'])
    w.unmount()
  })

  it('without a label leaves the control to name itself; outside a field a control has no id of its own', () => {
    const w = mount(
      defineComponent(() => () => [
        h(VelField, { error: 'Refused' }, () => h(VelInput, { 'aria-label': 'Pairing code' })),
        h(VelInput, { 'aria-label': 'Alone' }),
      ]),
      { attachTo: document.body },
    )
    expect(document.querySelectorAll('label')).toHaveLength(0)
    const [inField, alone] = [...document.querySelectorAll('input')]
    expect(inField!.getAttribute('aria-label')).toBe('Pairing code')
    expect(document.getElementById(inField!.getAttribute('aria-describedby')!)?.textContent).toBe('Refused')
    expect(alone!.getAttribute('aria-label')).toBe('Alone')
    expect(alone!.hasAttribute('id')).toBe(false)
    expect(alone!.hasAttribute('aria-describedby')).toBe(false)
    w.unmount()
  })
})
