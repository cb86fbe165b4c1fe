// The dashboard is a chunk of its own, loaded when first shown. The first-run screen starts
// loading it, and reading the head of the conversation list, while its probe of the gateway
// runs: when the probe answers, the dashboard mounts and the sidebar draws without waiting on
// either.
import { invoke } from './bridge'
import { prefetchFirstPage } from './stores/listPrefetch'

export const loadDashboard = () => import('./screens/dashboard/DashboardFrame.vue')

export function prefetchDashboard(): void {
  // A failure shows when the dashboard is loaded for real.
  loadDashboard().catch(() => undefined)
  prefetchFirstPage(invoke)
}
