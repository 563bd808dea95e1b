/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs';
import { defineConfig } from 'vite';
import type { Plugin } from 'vite';

// Unit tests that touch local time run in one fixed zone.
if (process.env.VITEST) process.env.TZ = 'Asia/Shanghai';

// The window icon comes with the art set; the document refers to it as ./favicon.png.
function favicon(): Plugin {
  return {
    name: 'tide-favicon',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'favicon.png', source: readFileSync(new URL('./art/favicon.png', import.meta.url)) });
    },
  };
}

// The application build ("production") leaves the development double of the native
// side out entirely; the test build ("e2e") keeps it as its own chunk.
export default defineConfig(({ mode }) => ({
  base: './',
  plugins: [favicon()],
  publicDir: false,
  esbuild: { jsx: 'automatic' },
  define: {
    __TIDE_WITH_MOCK__: JSON.stringify(mode !== 'production'),
  },
  build: {
    outDir: mode === 'e2e' ? 'dist-e2e' : 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    target: 'es2022',
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (info) =>
          info.names.some((n) => n.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/unit/setup.ts'],
  },
}));
