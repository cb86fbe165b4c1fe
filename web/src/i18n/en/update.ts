// The update notice: a new version, installing it, or downloading it by hand.
export const update = {
  title: 'New version available',
  available: 'Version {v} is ready to install.',
  action: 'Update now',
  later: 'Later',
  dismiss: 'Dismiss',
  installing: 'Downloading update…',
  installed: 'Update ready — restart the app to apply.',
  failed: 'Update failed.',
  failedHint: 'You can download and install it manually.',
  downloadPage: 'Download page',
}
