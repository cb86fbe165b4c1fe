/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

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
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
})
