// The gateway log viewer.
export const logs = {
  auto: 'Auto',
  autoOn: 'Auto · on',
  filterPh: 'Filter…',
  linesSuffix: 'lines',
  loadFailed: "Couldn't load logs.",
  loading: 'Loading…',
  noLines: 'No log lines.',
  noMatch: 'No lines match the filter.',
  ofTotal: 'of {total}',
  openFile: 'Open log file on disk',
  refresh: 'Refresh',
  refreshFailed: 'Refresh failed: {error}',
  refreshingEvery: '· refreshing every {secs}s',
  showing: 'Showing last {n}',
  title: 'Gateway logs',
}
