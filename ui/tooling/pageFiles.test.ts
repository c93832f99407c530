// @vitest-environment node
// Checks the page as the program's build made it (KELDRIN_PAGE_DIST, set by the Windows build's
// test), so the page is built once per run; without a build to check there is nothing to test.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { PAGE_FILES } from './pageFiles';

const outDir = process.env.KELDRIN_PAGE_DIST ?? '';

function listFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile())
    .map((e) => relative(outDir, join(e.parentPath, e.name)).split('\\').join('/'))
    .sort();
}

const read = (file: string) => readFileSync(join(outDir, file), 'utf8');

describe.skipIf(!outDir)('page build', () => {
  it('writes exactly the six embedded files, into the build\'s own output folder', () => {
    expect(listFiles(outDir)).toEqual(Object.values(PAGE_FILES).sort());
  });

  it('has a page shell that loads the script and the style sheet', () => {
    const html = read(PAGE_FILES.html);
    expect(html).toMatch(/<html lang="zh-CN">/);
    expect(html).toContain('<title>克德林 Keldrin</title>');
    expect(html).toContain('<div id="app"></div>');
    expect(html).toContain(`<script type="module" crossorigin src="/${PAGE_FILES.script}"></script>`);
    expect(html).toContain(`href="/${PAGE_FILES.style}"`);
    // No inline script: the content-security policy allows scripts from the page origin only.
    expect(html).not.toMatch(/<script(?![^>]*\bsrc=)[^>]*>/);
  });

  it('keeps the bindings out of the page script and gives them the page script\'s bridge', () => {
    const script = read(PAGE_FILES.script);
    expect(script).not.toContain('update_check');
    expect(script).not.toMatch(/`relaunch`|"relaunch"/);
    for (const [binding, op] of [
      [PAGE_FILES.updateBinding, 'update_check'],
      [PAGE_FILES.processBinding, 'relaunch'],
    ]) {
      const code = read(binding);
      expect(code).toContain(op);
      // One bridge module for the whole page: bindings import it, they never carry a copy.
      expect(code).toMatch(/from\s*["']\.\/index-CnxJRrQd\.js["']/);
      expect(code).not.toContain('/api/invoke');
    }
  });
});
