// The dashboard is a chunk of its own, loaded when first shown. The sign-in check (once it knows
// someone is signed in) and the first-run screen start loading it, and reading the head of the
// conversation list, before the probe of the gateway answers: when it does, the dashboard mounts
// and the sidebar draws without waiting on either.
import { invoke } from './bridge'
import { prefetchFirstPage } from './stores/listPrefetch'

export const loadDashboard = () => import('./screens/dashboard/DashboardFrame.vue')
// The chat view, the larger part of the dashboard's code, is a chunk of its own: the dashboard
// and its sidebar are drawn before it is made.
export const loadChatView = () => import('./screens/chat/ChatView.vue')

export function prefetchDashboard(): void {
  // A failure shows when the dashboard is loaded for real. The chat view's chunk is read after
  // the dashboard's, so that the two do not take turns on the page's thread.
  loadDashboard()
    .then(loadChatView)
    .catch(() => undefined)
  prefetchFirstPage(invoke)
}
