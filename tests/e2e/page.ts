// What the page tests share about the page under test.
import { type Dialog, type Page } from '@playwright/test';
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { buildDir } from './keldrin';

/** The address of the keldrin.exe the run's global setup started. */
export const address = () => readFileSync(path.join(buildDir, 'e2e-address.txt'), 'utf8').trim();

/** Accepts every confirmation and alert; returns the texts shown, in order. */
export function acceptDialogs(page: Page): string[] {
  const shown: string[] = [];
  page.on('dialog', (dialog: Dialog) => {
    shown.push(dialog.message());
    void dialog.accept();
  });
  return shown;
}

/** The table row that mentions `name`. */
export function row(page: Page, name: string) {
  return page.locator('tbody tr').filter({ hasText: name });
}
