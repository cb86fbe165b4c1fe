// Copying the support report: through a hidden text area and the page's copy command, which
// works without the clipboard permission; when the page refuses, through the clipboard
// interface. Neither way's failure is shown: the user can still select the report by hand.

export interface ClipboardWriter {
  writeText(text: string): Promise<void>
}

export async function copyBySelection(
  text: string,
  doc: Document = document,
  clipboard: ClipboardWriter | undefined = globalThis.navigator?.clipboard,
): Promise<void> {
  let copied = false
  const area = doc.createElement('textarea')
  area.value = text
  area.setAttribute('readonly', '')
  area.setAttribute('aria-hidden', 'true')
  area.style.position = 'fixed'
  area.style.top = '0'
  area.style.left = '-9999px'
  area.style.opacity = '0'
  doc.body.appendChild(area)
  try {
    area.select()
    copied = doc.execCommand('copy') === true
  } catch {
    copied = false
  } finally {
    area.remove()
  }
  if (copied) return
  try {
    await clipboard?.writeText(text)
  } catch {
    // nothing more to try
  }
}
