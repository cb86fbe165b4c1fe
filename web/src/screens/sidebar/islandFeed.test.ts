// @vitest-environment happy-dom
// The activity island: what the dashboard sends and when, and what a pick of an island item opens.
import { flushPromises, mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it } from 'vitest'
import { defineComponent, h } from 'vue'
import { activityStore, setPendingCounts, setRunning } from '@/stores/activity'
import { conversationsStore, seedConversationsForTest } from '@/stores/conversations'
import { setLocale } from '@/stores/locale'
import { navStore, seedNavForTest } from '@/stores/nav'
import { islandUpdate, openFromIsland, useIslandFeed, type IslandSend, type IslandUpdate } from './islandFeed'

beforeEach(() => {
  setLocale('en')
  setRunning(new Set())
  setPendingCounts({}, false)
  seedNavForTest({ tab: 'cron', settingsPage: 'profile', channelsSubtab: 'config' })
})

describe('feed', () => {
  // A page that shows the running count, so a send can tell whether the page had updated.
  function showPage(send: IslandSend) {
    return mount(
      defineComponent({
        setup() {
          useIslandFeed(send)
          return () => h('p', { id: 'running' }, String(activityStore.runningIds.size))
        },
      }),
      { attachTo: document.body },
    )
  }

  it('sends when shown and after the page updated on each change of running, pending or language', async () => {
    const sent: Array<[IslandUpdate, string]> = []
    const page = showPage(async (update) => {
      sent.push([update, document.getElementById('running')?.textContent ?? ''])
    })
    await flushPromises()
    expect(sent).toEqual([
      [{ running: 0, pending: 0, tooltip: 'Velmora', runningLabel: 'Running (0)', pendingLabel: 'Pending (0)' }, '0'],
    ])

    setRunning(new Set(['a', 'b']))
    await flushPromises()
    expect(sent[1]).toEqual([
      { running: 2, pending: 0, tooltip: 'Velmora · 运行中 2', runningLabel: 'Running (2)', pendingLabel: 'Pending (0)' },
      '2',
    ])

    setPendingCounts({ telegram: 1, discord: 2 }, false)
    setLocale('zh-Hans')
    await flushPromises()
    expect(sent).toHaveLength(3)
    expect(sent[2][0]).toEqual({
      running: 2,
      pending: 3,
      tooltip: 'Velmora · 运行中 2 · 待处理 3',
      runningLabel: '运行中 (2)',
      pendingLabel: '待处理 (3)',
    })

    // other running conversations, same numbers: nothing new to say
    setRunning(new Set(['c', 'd']))
    setPendingCounts({ telegram: 3 }, false)
    await flushPromises()
    expect(sent).toHaveLength(3)
    page.unmount()
  })
})

describe('island items', () => {
  it.each([
    ['running', ['a', 'b'], 'chat', null],
    ['running', ['a'], 'chat', 'a'],
    ['running', [], 'chat', null],
  ] as const)('%s with %j running: tab %s, opens %s', (which, running, tab, opened) => {
    seedConversationsForTest({ activeId: null })
    const selections = conversationsStore.selections
    setRunning(new Set(running))
    openFromIsland(which)
    expect(navStore.tab).toBe(tab)
    // The chat follows the store's selection.
    expect([conversationsStore.activeId, conversationsStore.selections - selections]).toEqual(opened ? [opened, 1] : [null, 0])
  })

  it('pending opens the pairing requests', () => {
    openFromIsland('pending')
    expect([navStore.tab, navStore.settingsPage, navStore.channelsSubtab]).toEqual(['settings', 'channels', 'pairings'])
  })
})

describe('the island texts', () => {
  it('island texts', () => {
    expect(islandUpdate(0, 0, 'Running', 'Pending')).toEqual({
      running: 0,
      pending: 0,
      tooltip: 'Velmora',
      runningLabel: 'Running (0)',
      pendingLabel: 'Pending (0)',
    })
    expect(islandUpdate(2, 3, '运行中', '待处理').tooltip).toBe('Velmora · 运行中 2 · 待处理 3')
    expect(islandUpdate(0, 1, 'Running', 'Pending').tooltip).toBe('Velmora · 待处理 1')
  })
})
