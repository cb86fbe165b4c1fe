// The top-level screen: sign-in, first-run setup, or the dashboard.
import { reactive, readonly } from 'vue'

export type Route = 'login' | 'provision' | 'dashboard'

const state = reactive({ current: 'login' as Route })

export const routeStore = readonly(state)

export function navigate(route: Route): void {
  state.current = route
}
