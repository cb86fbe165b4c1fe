/// <reference types="vite/client" />
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}

interface ImportMetaEnv {
  readonly VITE_VEL_SITE_URL?: string
  readonly VITE_VEL_MODEL_SERVICE_URL?: string
  readonly VITE_VEL_DOWNLOAD_URL?: string
}
