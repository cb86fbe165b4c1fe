// The top-level screen: sign-in, first-run setup, or the dashboard.
import { reactive } from 'vue'

export type Route = 'login' | 'provision' | 'dashboard'

export const routeStore = reactive({ current: 'login' as Route })

export function navigate(route: Route): void {
  routeStore.current = route
}
