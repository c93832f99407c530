import { vi } from 'vitest';
import type { LeftoverItem, SoftwareEntry } from '../types';

/** A scanned program with nothing but a name, plus the fields a test cares about. */
export function program(name: string, fields: Partial<SoftwareEntry> = {}): SoftwareEntry {
  return {
    name,
    version: null,
    publisher: null,
    install_date: null,
    uninstall_string: `"C:\\Program Files\\${name}\\uninstall.exe"`,
    install_location: `C:\\Program Files\\${name}`,
    display_icon: null,
    is_system: false,
    registry_key: `SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${name}`,
    size_bytes: null,
    source: 'HKLM',
    ...fields,
  };
}

export function programs(count: number): SoftwareEntry[] {
  return Array.from({ length: count }, (_, i) => program(`App ${i + 1}`));
}

/** A file leftover of unknown size, plus the fields a test cares about. */
export function leftover(path: string, fields: Partial<LeftoverItem> = {}): LeftoverItem {
  return { category: 'file', path, size_bytes: null, description: '残留文件夹', risk: 'low', ...fields };
}

// The test DOM has no message boxes of its own; these stand where the host puts its native ones.
window.alert ??= () => {};
window.confirm ??= () => false;

/** Stands in for the host's native confirm, which answers with a promise. */
export function answerConfirm(answer: boolean) {
  return vi.spyOn(window, 'confirm').mockImplementation(() => Promise.resolve(answer) as never);
}

export function captureAlerts() {
  return vi.spyOn(window, 'alert').mockImplementation(() => {});
}
