// Helpers for what the host offers besides back-end commands.
import { shellOp } from './invoke';

/**
 * Shows a message box. In window mode the host has replaced `window.alert` with a native box that
 * returns at once; in browser mode it is the browser's own.
 */
export function alert(text: string): void {
  window.alert(text);
}

/**
 * Asks OK/Cancel and resolves to true for OK. The host's native replacement answers with a
 * promise, the browser's own box with a boolean; awaiting covers both.
 */
export async function confirm(text: string): Promise<boolean> {
  const answer: boolean | Promise<boolean> = window.confirm(text);
  return (await answer) === true;
}

export function getVersion(): Promise<string> {
  return shellOp<string>('version');
}

/** Opens a web or mail address outside the program (the host accepts http, https, mailto, tel). */
export function openExternal(url: string): Promise<void> {
  return shellOp<void>('open', { url });
}
