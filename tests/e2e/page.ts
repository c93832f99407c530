// What the page tests share about the page under test.
import { type Dialog, type Page } from '@playwright/test';
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { buildDir } from './keldrin';

/** The address of the keldrin.exe the run's global setup started. */
export const address = () => readFileSync(path.join(buildDir, 'e2e-address.txt'), 'utf8').trim();

/** Accepts every confirmation and alert; returns the texts shown, in order. */
export function acceptDialogs(page: Page): string[] {
  return answerDialogs(page, () => true);
}

/**
 * Answers every confirmation and alert with `answer(message)` (true accepts); returns the texts
 * shown, in order.
 */
export function answerDialogs(page: Page, answer: (message: string) => boolean): string[] {
  const shown: string[] = [];
  page.on('dialog', (dialog: Dialog) => {
    shown.push(dialog.message());
    void (answer(dialog.message()) ? dialog.accept() : dialog.dismiss());
  });
  return shown;
}

/** Yes to everything but the leftover scan offered after an uninstall: for tests that stay on the list. */
export const notTheScan = (message: string) => !message.startsWith('是否扫描');

/** The table row that mentions `name`. */
export function row(page: Page, name: string) {
  return page.locator('tbody tr').filter({ hasText: name });
}
