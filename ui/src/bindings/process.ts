// Process control, loaded on demand: `await import('./bindings/process')`.
import { shellOp } from '../invoke';

/** Starts a new copy of the program and ends this one. */
export function relaunch(): Promise<void> {
  return shellOp<void>('relaunch');
}

/** Ends the program with the given exit code. */
export function exit(code = 0): Promise<void> {
  return shellOp<void>('exit', { code });
}
