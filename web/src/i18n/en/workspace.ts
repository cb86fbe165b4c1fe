// The workspace panel: the agent's files, their preview and their editing.
export const workspace = {
  title: 'Workspace',
  refresh: 'Refresh',
  openFolder: 'Open folder',
  loading: 'Loading…',
  loadError: "Couldn't load workspace.",
  empty: 'No workspace files.',
  missing: 'not created',
  save: 'Save',
  saving: 'Saving…',
  notCreatedPh: "{name} hasn't been created yet — type to create it.",
  preview: 'Preview',
  edit: 'Edit',
  back: 'Back',
}
