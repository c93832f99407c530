// Moving from one page to another with something for the next page to do: the software list
// hands a program it has just uninstalled to the leftover cleaner, which scans it at once.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { PageKey } from './pageTable';
import type { SoftwareEntry } from './types';

/** What the page opened by `go` is asked to do first. */
export interface PageRequest {
  /** The leftover cleaner: scan this program. */
  scanLeftoversOf?: SoftwareEntry;
}

export interface Navigation {
  go: (page: PageKey, request?: PageRequest) => void;
  /** The request the current page was opened with, if any. */
  request: PageRequest | null;
}

export const NavigationContext = createContext<Navigation>({ go: () => {}, request: null });

export function useNavigation(): Navigation {
  return useContext(NavigationContext);
}
