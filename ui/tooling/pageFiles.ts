// The program embeds the page as exactly six files under fixed request paths and serves nothing
// else, so the build names every output itself and refuses to finish with any other file set.
// The list lives in page-files.json, which the program's build reads too.

import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import manifest from '../page-files.json' with { type: 'json' };

const fromRoot = (path: string) => fileURLToPath(new URL(`../${path}`, import.meta.url));

type Role = 'html' | 'script' | 'style' | 'updateBinding' | 'processBinding' | 'logo';

/** Output file of each role, relative to the output folder (no leading slash). */
export const PAGE_FILES = Object.fromEntries(
  manifest.files.map((file) => [file.role, file.path.replace(/^\//, '')]),
) as Record<Role, string>;

// The two bindings are loaded on demand, but they belong to the embedded file set whether or not
// a page of this build imports them yet, so they are inputs of their own.
export const inputs = {
  index: fromRoot('index.html'),
  update: fromRoot('src/bindings/update.ts'),
  process: fromRoot('src/bindings/process.ts'),
};

const ENTRY_NAMES: Record<string, string> = {
  index: PAGE_FILES.script,
  update: PAGE_FILES.updateBinding,
  process: PAGE_FILES.processBinding,
};

const bindingsDir = fromRoot('src/bindings/');

// Everything except the bindings (page code, Preact, the bridge module) goes into the page script.
// A binding then imports the bridge from the page script the host already loaded, so window mode
// keeps one pending-request table instead of a copy per chunk.
export function manualChunks(id: string): string | undefined {
  return id.startsWith(bindingsDir) ? undefined : 'index';
}

export function entryFileNames(chunk: { name: string }): string {
  return ENTRY_NAMES[chunk.name] ?? `assets/unexpected-${chunk.name}.js`;
}

export function chunkFileNames(chunk: { name: string }): string {
  return `assets/unexpected-${chunk.name}.js`;
}

export function assetFileNames(asset: { names: readonly string[] }): string {
  const name = asset.names[0] ?? 'asset';
  if (name.endsWith('.css')) return PAGE_FILES.style;
  if (name.endsWith('.png')) return PAGE_FILES.logo;
  return `assets/unexpected-${name}`;
}

export function checkPageFiles(): Plugin {
  return {
    name: 'keldrin:check-page-files',
    apply: 'build',
    writeBundle(_options, bundle) {
      const expected = Object.values(PAGE_FILES).sort();
      const actual = Object.keys(bundle).sort();
      if (actual.join('\n') !== expected.join('\n')) {
        this.error(
          `the page build must produce exactly ${expected.join(', ')}; it produced ${actual.join(', ')}`,
        );
      }
    },
  };
}
