// A stand-in for the host and back end, connected as the page's transport, for component tests:
//
//   beforeEach(() => backend.install());
//
// Each test answers the calls it expects with `backend.on(command, handler)` (typed by the
// command table) or `backend.onShell(op, handler)`; a call nobody answers fails the way the real
// bridge does. Every call is recorded, answered or not.
import type { CommandArgs, CommandName, CommandResult } from '../commands';
import { connect, type Args, type Request } from '../invoke';

type Handler = (args: Args) => unknown;

type CommandHandler<C extends CommandName> = (
  args: CommandArgs<C>,
) => CommandResult<C> | Promise<CommandResult<C>>;

/** The host's own operations (see docs/bridge.md). */
export type ShellOp =
  | 'version'
  | 'open'
  | 'relaunch'
  | 'exit'
  | 'update_check'
  | 'update_install'
  | 'status';

export interface Call {
  kind: Request['kind'];
  name: string;
  args: Args;
}

class FakeBackend {
  calls: Call[] = [];
  private handlers = new Map<string, Handler>();

  /** Forgets calls and answers, and becomes the page's way to the host. */
  install(): void {
    this.calls = [];
    this.handlers.clear();
    connect((request) =>
      request.kind === 'command'
        ? this.handle('command', request.cmd, request.args)
        : this.handle('shell', request.op, request.args),
    );
  }

  on<C extends CommandName>(name: C, handler: CommandHandler<C>): this {
    this.handlers.set(`command:${name}`, handler as Handler);
    return this;
  }

  onShell(op: ShellOp, handler: Handler): this {
    this.handlers.set(`shell:${op}`, handler);
    return this;
  }

  names(): string[] {
    return this.calls.map((call) => call.name);
  }

  private async handle(kind: Call['kind'], name: string, args: Args): Promise<unknown> {
    this.calls.push({ kind, name, args });
    const handler = this.handlers.get(`${kind}:${name}`);
    if (!handler) throw new Error(`unknown ${kind}: ${name}`);
    return handler(args);
  }
}

export const backend = new FakeBackend();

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
