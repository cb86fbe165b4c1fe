// The file preview: source or rendered view, copying, and showing the file in its folder.
export const filePreview = {
  source: 'Source',
  rendered: 'Preview',
  copy: 'Copy',
  copied: 'Copied',
  revealInFolder: 'Show in folder',
  loadFailed: 'Could not read this file',
  missing: 'File no longer exists',
  tooLarge: 'File is too large to preview',
  close: 'Close',
}
