// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { mount } from '@vue/test-utils'
import { createBridge } from './bridge'
import { makeUseBridgeEvent } from './composable'
import { typedBridge, type Listen } from './typed'

// A component that shows the lists the tray's island asked for, through the real bridge.
function islandView() {
  const raw = createBridge(() => () => {})
  const { listen } = typedBridge(raw)
  // Counts the subscriptions that have not been ended.
  let live = 0
  const counted: Listen = async (name, handler) => {
    const stop = await listen(name, handler)
    live++
    let stopped = false
    return () => {
      if (!stopped) live--
      stopped = true
      stop()
    }
  }
  const useBridgeEvent = makeUseBridgeEvent(counted)
  const opened: string[] = []
  const Island = defineComponent({
    setup() {
      const last = ref('')
      useBridgeEvent('activity-island:open', (e) => {
        opened.push(e.payload)
        last.value = e.payload
      })
      return () => h('p', last.value)
    },
  })
  return { host: raw.host, opened, Island, live: () => live }
}

// Lets the subscription that onMounted started settle.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('useBridgeEvent', () => {
  it('delivers events while the component is mounted and none after it unmounts', async () => {
    const { host, opened, Island, live } = islandView()
    host.emit('activity-island:open', '"pending"')
    const wrapper = mount(Island)
    await settle()
    expect(live()).toBe(1)
    host.emit('activity-island:open', '"running"')
    await wrapper.vm.$nextTick()
    expect(wrapper.text()).toBe('running')
    wrapper.unmount()
    expect(live()).toBe(0)
    host.emit('activity-island:open', '"pending"')
    expect(opened).toEqual(['running'])
  })

  it('ends a subscription that was still on its way when the component unmounted', async () => {
    const { host, opened, Island, live } = islandView()
    const wrapper = mount(Island)
    wrapper.unmount()
    await settle()
    expect(live()).toBe(0)
    host.emit('activity-island:open', '"running"')
    expect(opened).toEqual([])
  })

  it('keeps each mounted component subscribed on its own', async () => {
    const { host, opened, Island, live } = islandView()
    const first = mount(Island)
    const second = mount(Island)
    await settle()
    first.unmount()
    expect(live()).toBe(1)
    host.emit('activity-island:open', '"running"')
    expect(opened).toEqual(['running'])
    second.unmount()
  })
})
