// The user's chat preferences, kept in local storage: whether replies show the model's
// thinking, the thinking effort sent with each message, and whether Enter sends. Reactive, so
// a change on a settings page reaches the open chat at once; every change goes through the
// setters, which store it.
import { reactive, readonly } from 'vue'
import { EFFORTS, type Effort } from '@/logic/effort'
import { parseBool, parseOneOf, readStored, writeText } from '@/logic/storage'

const state = reactive({
  showThinking: true,
  effort: 'default' as Effort,
  enterToSend: true,
})

export const preferencesStore = readonly(state)

// Reads the stored choices; anything missing or unreadable gives the default.
export function loadPreferences(): void {
  state.showThinking = readStored('showThinking', parseBool, true)
  state.effort = readStored('effort', parseOneOf(EFFORTS), 'default')
  state.enterToSend = readStored('enterToSend', parseBool, true)
}

export function setShowThinking(on: boolean): void {
  state.showThinking = on
  writeText('showThinking', String(on))
}

export function setEffort(effort: Effort): void {
  state.effort = effort
  writeText('effort', effort)
}

export function setEnterToSend(on: boolean): void {
  state.enterToSend = on
  writeText('enterToSend', String(on))
}
