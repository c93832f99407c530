import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../invoke';
import { mount, settle, text } from '../testing/dom';
import { backend, deferred } from '../testing/fakeBackend';
import { program } from '../testing/fixtures';
import type { UninstallResult } from '../types';
import { BusyNotice, NOTICE_DELAY_MS, REFRESH_MS, type HostStatus } from './BusyNotice';

async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  // Advancing with real time too, so the test helpers' zero-delay waits still end.
  vi.useFakeTimers({ shouldAdvanceTime: true });
  backend.install();
});
afterEach(() => vi.useRealTimers());

describe('busy notice', () => {
  it('says what runs while a call waits long, and goes when it is answered', async () => {
    let seconds = 41;
    backend.onShell('status', (): HostStatus => ({
      running: { command: 'uninstall_software', detail: 'Aurora Reader', seconds: seconds++ },
      waiting: 1,
    }));
    const uninstall = deferred<UninstallResult>();
    backend.on('uninstall_software', () => uninstall.promise);
    const root = await mount(<BusyNotice />);
    const call = invoke('uninstall_software', { entry: program('Aurora Reader'), forceSilent: false });
    await settle();
    // A quick answer needs no word: nothing is asked before the delay.
    await advance(NOTICE_DELAY_MS - 100);
    expect(backend.names()).not.toContain('status');
    expect(root.querySelector('.busy-notice')).toBeNull();

    await advance(200);
    expect(text(root)).toBe(
      '后台正在执行：卸载「Aurora Reader」（已 41 秒），另有 1 项排队等待。在它结束之前，新的操作会排队等待。',
    );
    await advance(REFRESH_MS);
    expect(text(root)).toContain('（已 42 秒）');

    uninstall.resolve({ name: 'Aurora Reader', success: true, message: '卸载完成', used_silent: false });
    await call;
    await settle();
    expect(root.querySelector('.busy-notice')).toBeNull();
    const asked = backend.names().filter((n) => n === 'status').length;
    await advance(REFRESH_MS * 3);
    expect(backend.names().filter((n) => n === 'status').length).toBe(asked);
  });
});
