/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The tests that set process.env.TZ: see `test.projects`.
const localTimeTests = ['src/screens/sidebar/rules.test.ts']

// The page is served by the shell from memory under its own scheme, so the build must not need
// anything the content-security policy forbids: no inline scripts, nothing from other origins.
// CMake runs `npm run build -- --outDir <build dir> --emptyOutDir`; `dist/` is only the default.
export default defineConfig({
  plugins: [vue()],
  // Every component is written with <script setup>: leave Vue's Options API and its devtools
  // hooks out of the page.
  define: {
    __VUE_OPTIONS_API__: 'false',
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
  },
  // `@/…` is `src/…`, so no import climbs out of its folder with `../../`.
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  base: '/',
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    // The web view supports module preloading itself; the polyfill would only add code.
    modulePreload: { polyfill: false },
    target: 'es2022',
  },
  test: {
    environment: 'node',
    // Worker threads start in a fraction of the time of a process per file. A file that sets
    // its own time zone (process.env.TZ) needs a process of its own: a thread shares its
    // process's zone.
    projects: [
      {
        extends: true,
        test: { name: 'page', include: ['src/**/*.test.ts'], exclude: [...localTimeTests], pool: 'threads' },
      },
      { extends: true, test: { name: 'local time', include: [...localTimeTests], pool: 'forks' } },
    ],
  },
})
