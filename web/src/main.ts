import { createApp } from 'vue'
import App from './App.vue'
import { boot } from './boot'
import { isLocale } from './logic/locale'
import { localeStore, setLocale } from './stores/locale'
import { routeStore } from './stores/route'
import './styles/base.css'

declare global {
  interface Window {
    // The page's stores, for the window tests that drive the program through WebDriver.
    __velTest?: {
      locale(): string
      setLocale(locale: string): void
      route(): string
      // Set by the dashboard once it is shown; null before.
      activeConversation(): string | null
    }
  }
}

const root = document.getElementById('app')
if (!root) throw new Error('#app root not found in index.html')
createApp(App).mount(root)
boot()

// Only a web view under automation (the program started with --automation and driven by
// WebDriver) reports navigator.webdriver.
if (navigator.webdriver) {
  window.__velTest = {
    locale: () => localeStore.locale,
    setLocale: (locale) => {
      if (isLocale(locale)) setLocale(locale)
    },
    route: () => routeStore.current,
    activeConversation: () => null,
  }
}
