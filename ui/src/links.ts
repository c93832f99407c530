// The link rule, the same in the window and in browser mode: a plain primary click on a link
// that opens a new window ("_blank", or Ctrl/Shift held) to a web, mail or phone address is
// handed to the host, which opens it outside the program.
import { openExternal } from './shell';

const EXTERNAL_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

/** The address a click should open externally, or null when the click is left to the page. */
export function externalLinkTarget(event: MouseEvent, doc: Document = document): string | null {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return null;
  const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
  if (!link) return null;
  const target =
    link.getAttribute('target') ?? doc.querySelector('base[target]')?.getAttribute('target') ?? '';
  if (target.toLowerCase() !== '_blank' && !event.ctrlKey && !event.shiftKey) return null;
  let url: URL;
  try {
    url = new URL(link.getAttribute('href') ?? '', doc.baseURI);
  } catch {
    return null;
  }
  return EXTERNAL_SCHEMES.has(url.protocol) ? url.href : null;
}

/** Opens `url` outside the program; a refusal is only logged, the page has nothing to undo. */
export function openOutside(url: string): void {
  openExternal(url).catch((error: unknown) => console.error('Failed to open', url, error));
}

export function installLinkRule(win: Window = window): void {
  // The bubble phase on window runs after the page's own handlers: a click they cancelled stays theirs.
  win.addEventListener('click', (event) => {
    const url = externalLinkTarget(event, win.document);
    if (url === null) return;
    event.preventDefault();
    openOutside(url);
  });
}
