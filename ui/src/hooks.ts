import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { CommandArgs, CommandName, CommandResult, NoArgs } from './commands';
import { accessRefused, connectionLost, invoke, onAccessRefused, onConnectionChange } from './invoke';

/**
 * Whether the component is still mounted. A page is thrown away when the user leaves it, but its
 * running operations go on to their end; they ask this before touching what is shown.
 */
export function useAlive(): () => boolean {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return useCallback(() => alive.current, []);
}

type SetState<T> = (next: T | ((previous: T) => T)) => void;

/** `useState` whose setter does nothing once the component is gone. */
export function useLiveState<T>(initial: T): [T, SetState<T>] {
  const [value, setValue] = useState<T>(initial);
  const alive = useAlive();
  const set = useCallback<SetState<T>>(
    (next) => {
      if (alive()) setValue(next);
    },
    [alive],
  );
  return [value, set];
}

/** The commands that take no arguments and answer with a list. */
export type ListCommand = {
  [C in CommandName]: CommandArgs<C> extends NoArgs ? (CommandResult<C> extends unknown[] ? C : never) : never;
}[CommandName];

export interface LoadedList<C extends ListCommand> {
  items: CommandResult<C>;
  setItems: SetState<CommandResult<C>>;
  loading: boolean;
  /** Asks again; what is shown stays until the answer comes, and stays when the call fails. */
  reload: () => Promise<void>;
}

/** A list a page shows as its command answers it: asked for when the page opens and on `reload`. */
export function useLoadedList<C extends ListCommand>(command: C, failureLog: string): LoadedList<C> {
  const [items, setItems] = useLiveState<CommandResult<C>>([] as unknown as CommandResult<C>);
  const [loading, setLoading] = useLiveState(false);
  const reload = useCallback(async () => {
    setLoading(true);
    try {
      // Every ListCommand takes no arguments, which TypeScript cannot see through the generic.
      setItems(await (invoke as (cmd: C) => Promise<CommandResult<C>>)(command));
    } catch (error) {
      console.error(failureLog, error);
    } finally {
      setLoading(false);
    }
  }, [command, failureLog, setItems, setLoading]);
  useEffect(() => {
    void reload();
  }, []);
  return { items, setItems, loading, reload };
}

/**
 * Wraps a flow so that it never runs twice at once. For flows that ask for confirmation before
 * they show themselves busy: the second click of a double click would otherwise ask again and,
 * once both are confirmed, do the work twice.
 */
export function useSingleFlight(): (flow: () => Promise<void>) => Promise<void> {
  const running = useRef(false);
  return useCallback(async (flow) => {
    if (running.current) return;
    running.current = true;
    try {
      await flow();
    } finally {
      running.current = false;
    }
  }, []);
}

/** Whether the host refuses this page (no or a wrong access token); turns true when it starts to. */
export function useAccessRefused(): boolean {
  const [refused, setRefused] = useState(accessRefused);
  useEffect(() => {
    // A call may have been refused between the first render and this effect.
    setRefused(accessRefused());
    return onAccessRefused(() => setRefused(true));
  }, []);
  return refused;
}

/** Whether the host is gone (its last answer did not come); follows it as it goes and comes back. */
export function useConnectionLost(): boolean {
  const [lost, setLost] = useState(connectionLost);
  useEffect(() => {
    setLost(connectionLost());
    return onConnectionChange(setLost);
  }, []);
  return lost;
}
