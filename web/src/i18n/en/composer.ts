// The message box: attachments, the send and stop controls with their hints, and the notes about
// image models.
export const composer = {
  attachFile: 'Attach files',
  removeAttach: 'Remove attachment',
  attachBlocked: "That file type isn't allowed (executable or script).",
  attachTooLarge: 'File is too large (max 5 MB).',
  attachTooMany: 'You can attach up to {n} files.',
  attachEmpty: "Empty files can't be attached.",
  dropHint: 'Drop files to attach',
  attachReadFailed: "Couldn't read the file.",
  messageLabel: 'Message',
  messagePh: 'Message {name}…',
  queuePh: 'Reply in progress — your message will be queued…',
  queueLabel: 'Queue message',
  sendHint: '{key} + Enter to send',
  sendHintEnter: 'Enter to send · Shift+Enter for newline',
  sendLabel: 'Send message',
  stopLabel: 'Stop generating',
  imageNoImageModel: 'Attached images may not be recognized — no image model is set.',
  imageConfigure: 'Set one up',
  imageNoCapable: "Your account has no image-capable model, so attached images won't be recognized.",
  waitingPh: 'Waiting for response…',
}
