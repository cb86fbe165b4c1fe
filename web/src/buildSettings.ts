// Addresses this build was made with (CMake's VEL_SITE_URL, VEL_MODEL_SERVICE_BASE_URL and
// VEL_DOWNLOAD_URL, handed to Vite by the build). Empty outside a CMake build (unit tests).
export const SITE_URL: string = import.meta.env.VITE_VEL_SITE_URL ?? ''
export const MODEL_SERVICE_URL: string = import.meta.env.VITE_VEL_MODEL_SERVICE_URL ?? ''
export const DOWNLOAD_URL: string = import.meta.env.VITE_VEL_DOWNLOAD_URL ?? ''

// The host of the model service ("models.velmora.app"), or "" when the address is unusable.
export function modelServiceHost(url: string = MODEL_SERVICE_URL): string {
  try {
    return new URL(url).host
  } catch {
    return ''
  }
}

// The maker's web page at `path` ("/member/account/"), or '' when the build has no site.
export function sitePage(path: string, siteUrl: string = SITE_URL): string {
  const site = siteUrl.trim().replace(/\/+$/, '')
  return site === '' ? '' : site + path
}
