// The knowledge page, which points to the agent's workspace files.
export const knowledge = {
  title: 'Knowledge base',
  body: 'Files live in the current agent workspace.',
  open: 'Open workspace files',
}
