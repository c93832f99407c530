import { useEffect, useRef, useState } from 'preact/hooks';
import { loadedIcon, loadIcon } from '../icons';

/**
 * A program's icon, asked for once its row is on screen; a neutral square while it loads and when
 * the program has none.
 */
export function ProgramIcon({ reference }: { reference: string | null }) {
  const [address, setAddress] = useState(() => loadedIcon(reference));
  const placeholder = useRef<HTMLSpanElement>(null);

  useEffect(() => {
    if (address !== undefined || !reference) return;
    let gone = false;
    const load = () => void loadIcon(reference).then((next) => !gone && setAddress(next));
    const element = placeholder.current;
    if (typeof IntersectionObserver === 'undefined' || !element) {
      load();
      return () => {
        gone = true;
      };
    }
    const observer = new IntersectionObserver((seen) => {
      if (!seen.some((entry) => entry.isIntersecting)) return;
      observer.disconnect();
      load();
    });
    observer.observe(element);
    return () => {
      gone = true;
      observer.disconnect();
    };
  }, [reference]);

  return address ? (
    <img class="program-icon" src={address} alt="" />
  ) : (
    <span ref={placeholder} class="program-icon program-icon-placeholder" aria-hidden="true" />
  );
}
