import { afterEach, describe, expect, expectTypeOf, it, vi } from 'vitest';
import {
  accessRefused,
  browserTransport,
  chooseTransport,
  connect,
  connectionLost,
  errorText,
  invoke,
  takeToken,
  windowTransport,
  type WebView,
} from './invoke';
import { program } from './testing/fixtures';
import type { LeftoverScanResult, SoftwareEntry } from './types';

/** A WebView2 channel whose host side the test drives. */
function fakeWebView() {
  const posted: unknown[] = [];
  let listener: ((event: { data: unknown }) => void) | undefined;
  const webview: WebView = {
    postMessage: (message) => posted.push(message),
    addEventListener: (_type, l) => {
      listener = l;
    },
  };
  return { webview, posted, answer: (data: unknown) => listener?.({ data }) };
}

describe('window mode', () => {
  it('says ready before the first request and numbers each request', () => {
    const host = fakeWebView();
    const send = windowTransport(host.webview);
    void send({ kind: 'command', cmd: 'scan_software', args: {} });
    void send({ kind: 'shell', op: 'open', args: { url: 'https://example.com/' } });
    expect(host.posted).toEqual([
      { kind: 'ready' },
      { kind: 'command', cmd: 'scan_software', args: {}, id: 1 },
      { kind: 'shell', op: 'open', args: { url: 'https://example.com/' }, id: 2 },
    ]);
  });

  it('matches answers to requests by id, in any order and in either message form', async () => {
    const host = fakeWebView();
    const send = windowTransport(host.webview);
    const first = send({ kind: 'command', cmd: 'a', args: {} });
    const second = send({ kind: 'command', cmd: 'b', args: {} });
    const third = send({ kind: 'command', cmd: 'c', args: {} });

    host.answer({ id: 3, ok: false, error: 'unknown command: c' });
    host.answer(JSON.stringify({ id: 2, ok: true, value: ['second'] }));
    host.answer({ id: 99, ok: true, value: 'nobody asked' }); // ignored
    host.answer('not json'); // ignored
    host.answer({ id: 1, ok: true, value: null });

    await expect(third).rejects.toThrow('unknown command: c');
    await expect(second).resolves.toEqual(['second']);
    await expect(first).resolves.toBeNull();
  });

  it('settles each request once: a repeated answer is ignored', async () => {
    const host = fakeWebView();
    const send = windowTransport(host.webview);
    const call = send({ kind: 'command', cmd: 'a', args: {} });
    host.answer({ id: 1, ok: true, value: 'first' });
    host.answer({ id: 1, ok: false, error: 'late duplicate' });
    await expect(call).resolves.toBe('first');
  });
});

describe('browser mode', () => {
  const address = () => `${location.pathname}${location.search}${location.hash}`;
  afterEach(() => {
    history.replaceState(null, '', '/');
    sessionStorage.clear();
  });

  it.each([
    ['the printed address', '/index.html#token=0123abcd', null, '0123abcd', '/index.html'],
    ['other fragment keys', '/index.html?x=1#a=1&token=ff00', null, 'ff00', '/index.html?x=1#a=1'],
    ['a reload', '/index.html', 'ff00', 'ff00', '/index.html'],
    ['a new run in the same tab', '/index.html#token=new', 'old', 'new', '/index.html'],
    ['an empty token', '/index.html#token=', 'old', 'old', '/index.html#token='],
    ['no token anywhere', '/index.html', null, '', '/index.html'],
  ])('takes the token on %s and keeps it for the tab only', (_, opened, stored, token, left) => {
    history.replaceState(null, '', opened);
    if (stored) sessionStorage.setItem('keldrin.token', stored);
    expect(takeToken()).toBe(token);
    expect(address()).toBe(left);
    expect(sessionStorage.getItem('keldrin.token')).toBe(token || null);
  });

  it('leaves the token in the address when the tab cannot keep it, so a reload still works', () => {
    history.replaceState(null, '', '/index.html#token=ff00');
    const full = { setItem: () => { throw new DOMException('full', 'QuotaExceededError'); } } as unknown as Storage;
    expect(takeToken({ location, history, sessionStorage: full })).toBe('ff00');
    expect(address()).toBe('/index.html#token=ff00');
  });

  it('talks to the window inside the program, else to the server, and to nobody without a token', () => {
    const host = fakeWebView();
    expect(chooseTransport({ location, history, chrome: { webview: host.webview } })).toBeTypeOf('function');
    expect(host.posted).toEqual([{ kind: 'ready' }]);

    history.replaceState(null, '', '/index.html#token=ff00');
    expect(chooseTransport()).toBeTypeOf('function');
    sessionStorage.clear();
    expect(chooseTransport()).toBeNull();
  });

  it('posts the request with the token header and unwraps the answer', async () => {
    const fetchImpl = vi.fn(async () => Response.json({ ok: true, value: '1.0.2' }));
    const send = browserTransport('abc123', fetchImpl);
    await expect(send({ kind: 'shell', op: 'version', args: {} })).resolves.toBe('1.0.2');
    expect(fetchImpl).toHaveBeenCalledWith('/api/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Keldrin-Token': 'abc123' },
      body: JSON.stringify({ kind: 'shell', op: 'version', args: {} }),
    });
  });

  it.each([
    ['an error answer', Response.json({ ok: false, error: '卸载程序不存在' }), '卸载程序不存在'],
    ['a refusal', new Response('bad token', { status: 401 }), 'HTTP 401: bad token'],
    ['a malformed answer', Response.json([1, 2]), 'malformed answer from the host: [1,2]'],
  ])('rejects on %s with its text', async (_, response, message) => {
    const send = browserTransport('t', async () => response);
    const failure = await send({ kind: 'command', cmd: 'x', args: {} }).catch((e: unknown) => e);
    expect(errorText(failure)).toBe(message);
  });

  it('takes a 401 as a refusal of the whole page, and other failures not', async () => {
    const answers = [Response.json({ ok: false, error: '拒绝访问' }), new Response('Forbidden', { status: 403 })];
    connect(browserTransport('t', async () => answers.shift() ?? new Response('Unauthorized', { status: 401 })));
    await expect(invoke('scan_software')).rejects.toThrow('拒绝访问');
    await expect(invoke('scan_software')).rejects.toThrow('HTTP 403: Forbidden');
    expect(accessRefused()).toBe(false);
    await expect(invoke('scan_software')).rejects.toThrow('HTTP 401: Unauthorized');
    expect(accessRefused()).toBe(true);
  });

  it('takes a request that got no answer at all as the host gone, until the next answer', async () => {
    const answers: (() => Promise<Response>)[] = [
      () => Promise.reject(new TypeError('Failed to fetch')),
      async () => Response.json({ ok: false, error: '拒绝访问' }),
      async () => new Response('{"ok": tr', { status: 200 }), // cut off mid-answer
      async () => Response.json({ ok: true, value: [] }),
    ];
    connect(browserTransport('t', () => answers.shift()!()));
    await expect(invoke('scan_software')).rejects.toThrow('与克德林的连接已断开 (Failed to fetch)');
    expect(connectionLost()).toBe(true);
    // An error answer is an answer: the host is there.
    await expect(invoke('scan_software')).rejects.toThrow('拒绝访问');
    expect(connectionLost()).toBe(false);
    await expect(invoke('scan_software')).rejects.toThrow(SyntaxError);
    expect(connectionLost()).toBe(false);
    await expect(invoke('scan_software')).resolves.toEqual([]);
  });
});

describe('invoke', () => {
  it('sends the command with its named arguments, typed by the command table', async () => {
    const sent = vi.fn(async () => null);
    connect(sent);
    const entry = program('Alpha');

    const leftovers = invoke('scan_leftovers', { entry });
    const programs = invoke('scan_software');
    expectTypeOf(leftovers).resolves.toEqualTypeOf<LeftoverScanResult>();
    expectTypeOf(programs).resolves.toEqualTypeOf<SoftwareEntry[]>();
    await Promise.all([leftovers, programs]);
    expect(sent.mock.calls).toEqual([
      [{ kind: 'command', cmd: 'scan_leftovers', args: { entry } }],
      [{ kind: 'command', cmd: 'scan_software', args: {} }],
    ]);

    // Calls the back end would refuse do not compile; the wire keys are the usual slip.
    function refused() {
      // @ts-expect-error forceSilent is required
      void invoke('uninstall_software', { entry });
      // @ts-expect-error inside a record the field keeps its wire name, force_silent
      void invoke('batch_uninstall', { req: { entries: [entry], forceSilent: false } });
      // @ts-expect-error a command without arguments takes none
      void invoke('scan_startup', { all: true });
      // @ts-expect-error names are matched exactly
      void invoke('Scan_Software');
    }
    expectTypeOf(refused).toBeFunction();
  });
});
