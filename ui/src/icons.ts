// Program icons for the software list: asked for once per icon reference, a few at a time, and
// kept for the rest of the session.
import { invoke } from './invoke';

type IconCommand = 'get_icon_base64' | 'get_program_icon';

const IMAGE_EXTENSIONS = new Set(['ico', 'png', 'bmp', 'gif', 'jpg', 'jpeg']);
const PROGRAM_EXTENSIONS = new Set(['exe', 'dll', 'ocx', 'cpl']);

/**
 * Which command can make an image of a registration's icon reference ("C:\x\app.exe,0",
 * "\"C:\x\app.ico\""): an image file is handed over as it is, an executable's icon is extracted.
 * Null for anything else: a whole file of another kind would be sent for nothing.
 */
export function iconSource(reference: string | null | undefined): { command: IconCommand; iconPath: string } | null {
  if (!reference) return null;
  let path = reference.trim();
  const comma = path.lastIndexOf(',');
  if (comma >= 0 && /^\s*-?\d+\s*$/.test(path.slice(comma + 1))) path = path.slice(0, comma).trim();
  if (path.length >= 2 && path.startsWith('"') && path.endsWith('"')) path = path.slice(1, -1);
  const name = path.slice(path.lastIndexOf('\\') + 1);
  const dot = name.lastIndexOf('.');
  const extension = dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
  if (IMAGE_EXTENSIONS.has(extension)) return { command: 'get_icon_base64', iconPath: path };
  if (PROGRAM_EXTENSIONS.has(extension)) return { command: 'get_program_icon', iconPath: reference };
  return null;
}

// The first bytes of each image format the page can show, as they begin in Base64.
const SIGNATURES: [string, string][] = [
  ['AAABAA', 'image/x-icon'],
  ['iVBORw0KGgo', 'image/png'],
  ['Qk', 'image/bmp'],
  ['R0lGOD', 'image/gif'],
  ['/9j/', 'image/jpeg'],
];

/** A data: address for an image in Base64, or null when its bytes are no image we know. */
export function imageAddress(base64: string | null): string | null {
  if (!base64) return null;
  const signature = SIGNATURES.find(([start]) => base64.startsWith(start));
  return signature ? `data:${signature[1]};base64,${base64}` : null;
}

// Each icon is one command of the back end's queue; a few at a time keep an uninstall the user
// starts from waiting behind a page of icons.
const MAX_IN_FLIGHT = 4;
let inFlight = 0;
const waiting: (() => void)[] = [];

async function limited<T>(work: () => Promise<T>): Promise<T> {
  if (inFlight >= MAX_IN_FLIGHT) await new Promise<void>((resolve) => waiting.push(resolve));
  inFlight += 1;
  try {
    return await work();
  } finally {
    inFlight -= 1;
    waiting.shift()?.();
  }
}

const requested = new Map<string, Promise<string | null>>();
const loaded = new Map<string, string | null>();

/** The icon already loaded for a reference: an address, null for none, undefined when not yet. */
export function loadedIcon(reference: string | null): string | null | undefined {
  if (!iconSource(reference)) return null;
  return loaded.get(reference!);
}

/** The icon of a reference as a data: address, or null when there is none; asked for once. */
export function loadIcon(reference: string): Promise<string | null> {
  let promise = requested.get(reference);
  if (!promise) {
    const source = iconSource(reference);
    promise = source
      ? limited(() => invoke(source.command, { iconPath: source.iconPath })).then(imageAddress, () => null)
      : Promise.resolve(null);
    promise.then((address) => loaded.set(reference, address));
    requested.set(reference, promise);
  }
  return promise;
}

/** Forgets every icon (tests start each with none). */
export function forgetIcons(): void {
  requested.clear();
  loaded.clear();
}
