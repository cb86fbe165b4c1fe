// The user's chat preferences, kept in local storage: whether replies show the model's
// thinking, the thinking effort sent with each message, and whether Enter sends. Reactive, so
// a change on a settings page reaches the open chat at once; every change goes through the
// setters, which store it.
import { reactive } from 'vue'
import { EFFORTS, type Effort } from '@/logic/effort'
import { parseBool, parseOneOf, readStored, writeText } from '@/logic/storage'

export const preferencesStore = reactive({
  showThinking: true,
  effort: 'default' as Effort,
  enterToSend: true,
})

// Reads the stored choices; anything missing or unreadable gives the default.
export function loadPreferences(): void {
  preferencesStore.showThinking = readStored('showThinking', parseBool, true)
  preferencesStore.effort = readStored('effort', parseOneOf(EFFORTS), 'default')
  preferencesStore.enterToSend = readStored('enterToSend', parseBool, true)
}

export function setShowThinking(on: boolean): void {
  preferencesStore.showThinking = on
  writeText('showThinking', String(on))
}

export function setEffort(effort: Effort): void {
  preferencesStore.effort = effort
  writeText('effort', effort)
}

export function setEnterToSend(on: boolean): void {
  preferencesStore.enterToSend = on
  writeText('enterToSend', String(on))
}
