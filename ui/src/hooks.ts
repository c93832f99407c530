import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { accessRefused, onAccessRefused } from './invoke';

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
