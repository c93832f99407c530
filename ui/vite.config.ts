import { defineConfig } from 'vitest/config';
import {
  assetFileNames,
  checkPageFiles,
  chunkFileNames,
  entryFileNames,
  inputs,
  manualChunks,
} from './tooling/pageFiles.ts';

export default defineConfig({
  // The host serves only the six embedded files; nothing may be copied in from a public folder.
  publicDir: false,
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  server: { port: 1421, strictPort: true },
  plugins: [checkPageFiles()],
  build: {
    outDir: 'dist',
    // The logo must stay a file of its own, never a data: URL inside the style sheet or script.
    assetsInlineLimit: 0,
    // WebView2 and the browsers of browser mode all support modulepreload.
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rolldownOptions: {
      input: inputs,
      preserveEntrySignatures: 'exports-only',
      output: { entryFileNames, chunkFileNames, assetFileNames, manualChunks },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}', 'tooling/**/*.test.ts'],
    restoreMocks: true,
  },
});
