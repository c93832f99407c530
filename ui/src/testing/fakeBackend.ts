// A stand-in for the host and back end behind `invoke`/`shellOp`, for component tests:
//
//   vi.mock('../invoke', async (original) => ({
//     ...(await original<object>()),
//     ...(await import('../testing/fakeBackend')).fakeBridge,
//   }));
//
// Each test answers the calls it expects with `backend.on(name, handler)`; a call nobody answers
// fails the way the real dispatcher does. Every call is recorded, answered or not.
import type { Args } from '../invoke';

type Handler = (args: Args) => unknown;

export interface Call {
  kind: 'command' | 'shell';
  name: string;
  args: Args;
}

class FakeBackend {
  calls: Call[] = [];
  private handlers = new Map<string, Handler>();

  reset(): void {
    this.calls = [];
    this.handlers.clear();
  }

  on(name: string, handler: Handler): this {
    this.handlers.set(name, handler);
    return this;
  }

  names(): string[] {
    return this.calls.map((call) => call.name);
  }

  async handle(kind: Call['kind'], name: string, args: Args): Promise<unknown> {
    this.calls.push({ kind, name, args });
    const handler = this.handlers.get(name);
    if (!handler) throw new Error(`unknown command: ${name}`);
    return handler(args);
  }
}

export const backend = new FakeBackend();

export const fakeBridge = {
  invoke: (cmd: string, args: Args = {}) => backend.handle('command', cmd, args),
  shellOp: (op: string, args: Args = {}) => backend.handle('shell', op, args),
};

/** A promise that the test settles by hand, to hold a call open. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
