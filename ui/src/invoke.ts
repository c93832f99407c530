// The one way from the page to the back end and the host. A request is
// {kind: "command", cmd, args} or {kind: "shell", op, args}; every request gets exactly one
// answer, {ok: true, value} or {ok: false, error}. Two transports carry them:
//
// - window mode (inside the program's WebView2): web messages. The page says "ready" first
//   because messages posted while the view is still navigating are dropped; each request then
//   carries an id and its answer comes back with the same id, in any order.
// - browser mode (no WebView2, e.g. under Wine): POST /api/invoke on the loopback server, with the
//   per-run token that the program put in the address's fragment.
//
// main.tsx picks the transport once with `chooseTransport` and hands it to `connect`; tests hand
// in a fake one.

import type { ArgsParam, CommandName, CommandResult } from './commands';

export type Args = Record<string, unknown>;

export type Request =
  | { kind: 'command'; cmd: string; args: Args }
  | { kind: 'shell'; op: string; args: Args };

type Answer = { ok: true; value: unknown } | { ok: false; error: string };

export type Transport = (request: Request) => Promise<unknown>;

export interface WebView {
  postMessage(message: unknown): void;
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
}

declare global {
  interface Window {
    chrome?: { webview?: WebView };
  }
}

/** The browser-mode server answered with an error status instead of an answer object. */
export class HttpError extends Error {
  readonly status: number;

  constructor(status: number, detail: string) {
    super(`HTTP ${status}${detail ? `: ${detail}` : ''}`);
    this.name = 'HttpError';
    this.status = status;
  }
}

/** The way to the host is gone: the program ended, or the connection to it was lost. */
export class ConnectionLost extends Error {
  constructor(detail: string) {
    super(`与克德林的连接已断开 (${detail})`);
    this.name = 'ConnectionLost';
  }
}

function isAnswer(value: unknown): value is Answer {
  return typeof value === 'object' && value !== null && typeof (value as Answer).ok === 'boolean';
}

function unwrap(answer: unknown): unknown {
  if (!isAnswer(answer)) throw new Error(`malformed answer from the host: ${JSON.stringify(answer)}`);
  if (answer.ok) return answer.value;
  throw new Error(answer.error);
}

export function windowTransport(webview: WebView): Transport {
  const pending = new Map<number, { resolve: (value: unknown) => void; reject: (e: Error) => void }>();
  let lastId = 0;

  webview.addEventListener('message', ({ data }) => {
    let message = data;
    if (typeof message === 'string') {
      try {
        message = JSON.parse(message);
      } catch {
        return;
      }
    }
    const id = (message as { id?: unknown } | null)?.id;
    const call = typeof id === 'number' ? pending.get(id) : undefined;
    // Not ours: something else on the channel, or an answer we no longer wait for.
    if (!call) return;
    pending.delete(id as number);
    try {
      call.resolve(unwrap(message));
    } catch (e) {
      call.reject(e as Error);
    }
  });
  webview.postMessage({ kind: 'ready' });

  return (request) =>
    new Promise((resolve, reject) => {
      const id = ++lastId;
      pending.set(id, { resolve, reject });
      webview.postMessage({ ...request, id });
    });
}

export function browserTransport(token: string, fetchImpl: typeof fetch = fetch): Transport {
  return async (request) => {
    let response: Response;
    let answer: unknown;
    try {
      response = await fetchImpl('/api/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Keldrin-Token': token },
        body: JSON.stringify(request),
      });
      if (!response.ok) {
        const detail = (await response.text().catch(() => '')).trim();
        throw new HttpError(response.status, detail);
      }
      answer = await response.json();
    } catch (error) {
      // fetch rejects only when no answer came: the server is gone or the connection broke.
      if (error instanceof TypeError) throw new ConnectionLost(error.message);
      throw error;
    }
    return unwrap(answer);
  };
}

const TOKEN_KEY = 'keldrin.token';

/** The window's parts that browser mode reads its token from. */
export type TokenSource = Pick<Window, 'location' | 'history'> & { sessionStorage?: Storage };

function storageOf(win: TokenSource): Storage | null {
  try {
    // Reading the property throws where the browser forbids storage for the page.
    return win.sessionStorage ?? null;
  } catch {
    return null;
  }
}

function keep(storage: Storage, token: string): boolean {
  try {
    storage.setItem(TOKEN_KEY, token);
    return true;
  } catch {
    return false;
  }
}

/**
 * The browser-mode token: taken from the address's fragment (`#token=...`) that the program
 * printed, or, after a reload, from the tab's session storage. A token found in the address is
 * moved into session storage and taken out of the address bar, so it stays neither on screen nor
 * in the history or a bookmark; where the storage is unavailable the address keeps it, or a reload
 * would lose it. Empty when there is none.
 */
export function takeToken(win: TokenSource = window): string {
  const storage = storageOf(win);
  const params = new URLSearchParams(win.location.hash.slice(1));
  const fromAddress = params.get('token');
  if (!fromAddress) return storage?.getItem(TOKEN_KEY) ?? '';
  if (storage && keep(storage, fromAddress)) {
    params.delete('token');
    const rest = params.toString();
    const { pathname, search } = win.location;
    win.history.replaceState(win.history.state, '', `${pathname}${search}${rest ? `#${rest}` : ''}`);
  }
  return fromAddress;
}

/**
 * The transport for where the page runs: the WebView2 channel in the window, else the loopback
 * server with the token of the address. Null in a browser without a token: every call would be
 * refused. In window mode this posts "ready", so it is called once.
 */
export function chooseTransport(win: TokenSource & Pick<Window, 'chrome'> = window): Transport | null {
  if (win.chrome?.webview) return windowTransport(win.chrome.webview);
  const token = takeToken(win);
  return token ? browserTransport(token) : null;
}

// undefined until main.tsx (or a test) connects; null when there is no way to the host.
let transport: Transport | null | undefined;
let refused = false;
const refusalListeners = new Set<() => void>();

function refuseAccess(): void {
  if (refused) return;
  refused = true;
  for (const listener of [...refusalListeners]) listener();
}

/** Makes `next` the way to the host; null when there is none (a browser without a token). */
export function connect(next: Transport | null): void {
  transport = next;
  refused = false;
  lost.set(false);
  if (next === null) refuseAccess();
}

/**
 * Whether the host refuses this page: it was opened without a token, or a call was refused for a
 * missing or wrong one. Nothing the page asks can work then.
 */
export function accessRefused(): boolean {
  return refused;
}

/** Calls `listener` when the host starts refusing the page; returns the unsubscribe function. */
export function onAccessRefused(listener: () => void): () => void {
  refusalListeners.add(listener);
  return () => refusalListeners.delete(listener);
}

// A value the page follows: each change is told to its listeners.
function watched<T>(initial: T) {
  let value = initial;
  const listeners = new Set<(value: T) => void>();
  return {
    get: () => value,
    set(next: T): void {
      if (value === next) return;
      value = next;
      for (const listener of [...listeners]) listener(next);
    },
    listen(listener: (value: T) => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// Whether the last call found the host gone; the next answer from it says it is back.
const lost = watched(false);

/** Whether the host was gone at the last call. */
export function connectionLost(): boolean {
  return lost.get();
}

/** Calls `listener` when the host goes or comes back; returns the unsubscribe function. */
export const onConnectionChange = lost.listen;

async function send(request: Request): Promise<unknown> {
  if (transport === undefined) throw new Error('the page is not connected to the host');
  if (transport === null) throw new HttpError(401, 'no access token in the address');
  try {
    const value = await transport(request);
    lost.set(false);
    return value;
  } catch (error) {
    if (error instanceof HttpError && error.status === 401) refuseAccess();
    // Any other failure is an answer from the host, which is there.
    lost.set(error instanceof ConnectionLost);
    throw error;
  }
}

// How often an idle page asks whether the host is still there, so that a list on screen is not
// taken for current after the program ended.
export const HEARTBEAT_MS = 3000;

/** Asks the host for its status every `intervalMs` until the returned function is called. */
export function startHeartbeat(intervalMs = HEARTBEAT_MS): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout>;
  const beat = () => {
    const next = () => {
      if (!stopped) timer = setTimeout(beat, intervalMs);
    };
    send({ kind: 'shell', op: 'status', args: {} }).then(next, next);
  };
  timer = setTimeout(beat, intervalMs);
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}

// Commands sent and not answered yet: the back end runs one at a time, so while one is long the
// others wait, and the page says why (BusyNotice).
const pending = watched(0);

/** How many commands the page waits for now. */
export function pendingCommandCount(): number {
  return pending.get();
}

/** Calls `listener` with the count whenever it changes; returns the unsubscribe function. */
export const onPendingCommands = pending.listen;

/**
 * Calls a back-end command with its named arguments (none for a command without); rejects with
 * an Error whose message is the back end's error text.
 */
export async function invoke<C extends CommandName>(cmd: C, ...args: ArgsParam<C>): Promise<CommandResult<C>> {
  pending.set(pending.get() + 1);
  try {
    return (await send({ kind: 'command', cmd, args: (args[0] ?? {}) as Args })) as CommandResult<C>;
  } finally {
    pending.set(pending.get() - 1);
  }
}

/** Calls an operation of the host (version, open, relaunch, exit, update_*). */
export function shellOp<T>(op: string, args: Args = {}): Promise<T> {
  return send({ kind: 'shell', op, args }) as Promise<T>;
}

/** The text to show for a failed call. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
