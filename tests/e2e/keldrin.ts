// keldrin.exe in browser mode, under Wine, in a prefix of its own seeded with programs.json.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { appendFileSync, copyFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const buildDir = path.resolve(process.env.KELDRIN_BUILD ?? path.join(here, '../../build/windows'));
export const prefix = path.join(buildDir, 'e2e-prefix');

const wine = '/usr/lib/wine/wine64';
const wineserver = '/usr/lib/wine/wineserver';
// The build's Wine settings (build/windows/wine-env.sh): no Mono or Gecko prompts, and no menu
// entries written into the Unix desktop for the shortcuts programs make.
function buildWineOverrides(): string {
  const script = readFileSync(path.join(buildDir, 'wine-env.sh'), 'utf8');
  const match = /WINEDLLOVERRIDES:-([^}"]*)/.exec(script);
  if (!match) throw new Error(`no WINEDLLOVERRIDES in ${buildDir}/wine-env.sh`);
  return match[1];
}

export const wineEnv = {
  ...process.env,
  WINEPREFIX: prefix,
  WINEDEBUG: '-all',
  WINEDLLOVERRIDES: buildWineOverrides(),
  KELDRIN_OPEN_BROWSER: '0',
  KELDRIN_LOG: process.env.KELDRIN_LOG ?? 'debug',
  NO_COLOR: '1',
};

/**
 * Runs a program to its end and fails when it fails or runs longer than `limitMs`. What it writes
 * to standard error is shown unless `quiet`: a program whose handles Wine's own lasting processes
 * inherit must not hold the runner's.
 */
export function run(command: string, args: string[], { limitMs = 120_000, quiet = false } = {}): void {
  const result = spawnSync(command, args, {
    env: wineEnv,
    stdio: ['ignore', 'ignore', quiet ? 'ignore' : 'inherit'],
    timeout: limitMs,
    killSignal: 'SIGKILL',
  });
  const what = `${path.basename(command)} ${args.join(' ')}`;
  if (result.error) throw new Error(`${what}: ${result.error.message} (limit ${limitMs} ms)`);
  if (result.status !== 0) throw new Error(`${what} failed with ${result.status}`);
}

/** The same for a Windows program, under Wine in the tests' prefix. */
export function runWindows(program: string, args: string[], options: { limitMs?: number; quiet?: boolean } = {}): void {
  run(wine, [program, ...args], options);
}

/** A fresh prefix with the test programs installed: a copy of the run's booted template. */
export function seedPrefix(): void {
  run(path.join(buildDir, 'wine-prefix.sh'), ['copy', prefix]);
  copyFileSync(path.join(here, 'programs.json'), path.join(prefix, 'drive_c', 'e2e-programs.json'));
  runWindows(path.join(buildDir, 'keldrin-demo-seed.exe'), ['C:\\e2e-programs.json']);
}

/**
 * Starts keldrin.exe (or another of the build's programs that serve the page) with `env` added to
 * its environment, and resolves to the address it prints. What it prints goes to
 * e2e-<logName>.log in the build folder.
 */
export function startKeldrin(
  program = 'keldrin.exe',
  env: Record<string, string> = {},
  logName = path.parse(program).name,
): Promise<{ child: ChildProcess; address: string }> {
  const child = spawn(wine, [path.join(buildDir, program)], {
    env: { ...wineEnv, ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  // Everything the program prints is kept for a look after a failure.
  const log = path.join(buildDir, `e2e-${logName}.log`);
  writeFileSync(log, '');
  return new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error(`${program} printed no address:\n${output}`)), 60_000);
    child.stdout!.setEncoding('utf8');
    child.stdout!.on('data', (chunk: string) => {
      appendFileSync(log, chunk);
      output += chunk;
      const match = /^Keldrin is running at (\S+)$/m.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve({ child, address: match[1] });
      }
    });
    child.on('exit', (code) => reject(new Error(`${program} ended with ${code}:\n${output}`)));
  });
}

/** Runs a Windows program in the tests' prefix, beside keldrin.exe; its exit code (null when it overran). */
export function wineStatus(...args: string[]): number | null {
  return spawnSync(wine, args, { env: wineEnv, stdio: 'ignore', timeout: 60_000, killSignal: 'SIGKILL' }).status;
}

/** Whether a registry key exists in the tests' prefix (HKCU\SOFTWARE\...). */
export const keyExists = (key: string) => wineStatus('reg', 'query', key) === 0;

export function stopPrefix(): void {
  spawnSync(wineserver, ['-k'], { env: wineEnv, timeout: 60_000, killSignal: 'SIGKILL' });
}

/** Where a Windows path of the prefix lives on this side (C: only). */
export function hostPath(windowsPath: string): string {
  return path.join(prefix, 'drive_c', ...windowsPath.replace(/^C:\\/i, '').split('\\'));
}

export function exists(windowsPath: string): boolean {
  return existsSync(hostPath(windowsPath));
}
