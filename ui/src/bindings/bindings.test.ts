import { beforeEach, describe, expect, it } from 'vitest';
import { backend } from '../testing/fakeBackend';
import { exit, relaunch } from './process';
import { check } from './update';

beforeEach(() => backend.install());

describe('update binding', () => {
  it('resolves to null when no update is offered', async () => {
    backend.onShell('update_check', () => null);
    await expect(check()).resolves.toBeNull();
  });

  it('hands back an update that installs through the host by its handle', async () => {
    const manifest = { version: '1.0.3', platforms: {} };
    backend.onShell('update_check', () => ({
      rid: 7,
      currentVersion: '1.0.2',
      version: '1.0.3',
      date: null,
      body: '修复若干问题',
      rawJson: manifest,
    }));
    backend.onShell('update_install', () => null);

    const update = await check();
    expect(update).toMatchObject({
      available: true,
      currentVersion: '1.0.2',
      version: '1.0.3',
      date: undefined,
      body: '修复若干问题',
      rawJson: manifest,
    });
    await update!.downloadAndInstall();
    expect(backend.calls).toEqual([
      { kind: 'shell', name: 'update_check', args: {} },
      { kind: 'shell', name: 'update_install', args: { rid: 7 } },
    ]);
  });

  it('rejects with the component\'s error text', async () => {
    backend.onShell('update_check', () => Promise.reject(new Error('signature verification failed')));
    await expect(check()).rejects.toThrow('signature verification failed');
  });
});

describe('process binding', () => {
  it('exits with code 0 unless told otherwise, and relaunches', async () => {
    backend.onShell('exit', () => null).onShell('relaunch', () => null);
    await exit();
    await exit(3);
    await relaunch();
    expect(backend.calls).toEqual([
      { kind: 'shell', name: 'exit', args: { code: 0 } },
      { kind: 'shell', name: 'exit', args: { code: 3 } },
      { kind: 'shell', name: 'relaunch', args: {} },
    ]);
  });
});
