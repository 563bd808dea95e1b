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

// The bridge's call and event modules stay their own chunks, loaded on demand; the
// document names them up front so they arrive with the main script instead of after it
// has run (two more trips through the app scheme before the first snapshot is asked for).
function preloadBridge(): Plugin {
  return {
    name: 'tide-preload-bridge',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        const chunks = Object.values(ctx.bundle ?? {}).filter(
          (c) => c.type === 'chunk' && /[\\/]src[\\/]bridge[\\/](core|event)\.ts$/.test(c.facadeModuleId ?? ''),
        );
        return chunks.map((c) => ({
          tag: 'link',
          attrs: { rel: 'modulepreload', crossorigin: true, href: `./${c.fileName}` },
          injectTo: 'head' as const,
        }));
      },
    },
  };
}

// The application build ("production") leaves the development double of the native
// side out entirely; the test build ("e2e") keeps it as its own chunk.
export default defineConfig(({ mode }) => ({
  base: './',
  plugins: [favicon(), preloadBridge()],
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
    // A test's time limit is for a hung test, not a slow machine: a loaded two-core runner
    // takes several times a quiet one's.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
}));
