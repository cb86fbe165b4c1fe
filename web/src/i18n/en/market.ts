// The marketplace of agents to recruit.
export const market = {
  title: 'Expert marketplace',
  refresh: 'Refresh',
  loadFailed: "Couldn't load the marketplace.",
  loading: 'Loading catalog…',
  searchPh: 'Search agents…',
  all: 'All',
  agents: 'Agents',
  count: '{n} of {total}',
  empty: 'No agents match.',
  installed: 'Installed',
  recruit: 'Recruit',
  finish: 'Finish',
  footnote: 'Recruiting creates the agent on the gateway and writes its persona (operator.admin).',
  replaceTitle: 'Turn “{agent}” into {persona}?',
  replaceBody:
    'You already have an agent with the id “{id}”: “{agent}”. Recruiting {persona} into it renames it to “{persona}” and replaces its SOUL.md with the persona. Its other files and its conversations stay.',
  replaceConfirm: 'Replace its persona',
  cancel: 'Cancel',
}
