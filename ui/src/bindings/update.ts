// Self-update, loaded on demand: `await import('./bindings/update')`. The host's update component
// does the work (manifest, download, signature check, installer); this is the page's handle on it.
import { shellOp } from '../invoke';

/** What the host answers to a check that found an update. */
export interface UpdateDescription {
  /** The host's handle for this update, passed back to install it. */
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson: Record<string, unknown>;
}

export class Update {
  readonly available = true;
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date?: string;
  readonly body?: string;
  readonly rawJson: Record<string, unknown>;

  constructor(description: UpdateDescription) {
    this.rid = description.rid;
    this.currentVersion = description.currentVersion;
    this.version = description.version;
    this.date = description.date ?? undefined;
    this.body = description.body ?? undefined;
    this.rawJson = description.rawJson;
  }

  /**
   * Downloads, verifies and starts the installer. On Windows the program ends as soon as the
   * installer runs, so this resolves only where installing returns.
   */
  downloadAndInstall(): Promise<void> {
    return shellOp<void>('update_install', { rid: this.rid });
  }
}

/** Asks the host for an update; null when none is offered. Rejects with the component's error. */
export async function check(): Promise<Update | null> {
  const description = await shellOp<UpdateDescription | null>('update_check');
  return description ? new Update(description) : null;
}
