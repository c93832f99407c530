// Browser mode under load, against keldrin.exe itself under Wine. The clients are native, as the
// page's browser is: a client with the token loads the page (document, script, style sheet) and
// runs scan_software, first on a quiet server, then while 200 connections without the token send
// their heads a byte every few seconds and 20 idle keep-alive connections sit beside them, each
// opened again as soon as the server drops it. The load runs on a thread of its own, so that its
// timers and reconnections never hold up the measured client's event loop. Prints the median and worst time of each against
// the quiet median of the same run. Then keldrin.exe's memory while 32 calls announce the
// largest body allowed and send none of it, against its idle memory.
//   node bench/browser-bench.mjs <build folder> [rounds] [slow connections] [seconds between bytes]
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { isMainThread, parentPort, Worker, workerData } from 'node:worker_threads';

const [buildDir, roundsArg = '20', slowArg = '200', intervalArg = '3'] = process.argv.slice(2);
const rounds = Number(roundsArg);
const slowCount = Number(slowArg);
const byteInterval = Number(intervalArg) * 1000;
const idleCount = 20;
const largeBodies = 32;
const maxRequestLength = 512 * 1024 * 1024; // src/app/request_limits.h
// One measured round every quarter of a second, so that 20 rounds span a whole cycle of the load:
// a byte from every slow connection, and the server cutting each of them off once.
const roundPace = 250;

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const pageFiles = JSON.parse(readFileSync(path.join(root, 'ui', 'page-files.json'), 'utf8')).files;
// What a browser loads to show the page.
const pagePaths = pageFiles.filter((f) => ['html', 'script', 'style'].includes(f.role)).map((f) => f.path);

// keldrin.exe in browser mode; resolves to the process, its port and token.
function startKeldrin() {
  const child = spawn('/usr/lib/wine/wine64', [path.join(buildDir, 'keldrin.exe')], {
    env: { ...process.env, KELDRIN_OPEN_BROWSER: '0', KELDRIN_LOG: 'warn', NO_COLOR: '1' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error(`keldrin.exe printed no address:\n${output}`)), 60_000);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /Keldrin is running at http:\/\/127\.0\.0\.1:(\d+)\/index\.html#token=([0-9a-f]{32})/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve({ child, port: Number(match[1]), token: match[2] });
      }
    });
    child.on('exit', (code) => reject(new Error(`keldrin.exe ended with ${code}:\n${output}`)));
  });
}

// One request on a fresh connection, read to the server's close; resolves to the status (0 when
// the connection failed).
function exchange(port, raw) {
  return new Promise((resolve) => {
    const chunks = [];
    const socket = net.connect(port, '127.0.0.1', () => socket.write(raw));
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', () => {});
    socket.on('close', () => {
      const head = Buffer.concat(chunks).subarray(0, 12).toString('latin1');
      resolve(head.startsWith('HTTP/1.1 ') ? Number(head.slice(9, 12)) : 0);
    });
  });
}

const invokeRequest = (port, token, body, extra = '') =>
  `POST /api/invoke HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\n` +
  `X-Keldrin-Token: ${token}\r\nContent-Length: ${Buffer.byteLength(body)}\r\n${extra}\r\n${body}`;

async function measure({ port, token }, count) {
  const page = [];
  const scan = [];
  let failures = 0;
  const scanRequest = invokeRequest(port, token, '{"kind":"command","cmd":"scan_software","args":{}}');
  let next = performance.now();
  for (let i = 0; i < count; ++i) {
    await sleep(Math.max(0, next - performance.now()));
    next += roundPace;
    let start = performance.now();
    for (const file of pagePaths) {
      failures += (await exchange(port, `GET ${file} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`)) !== 200;
    }
    page.push((performance.now() - start) / 1000);
    start = performance.now();
    failures += (await exchange(port, scanRequest)) !== 200;
    scan.push((performance.now() - start) / 1000);
  }
  return { page, scan, failures };
}

// The connections of the load: slow ones send a head a byte at a time and never finish it; idle
// ones are open and say nothing, as a browser's kept-alive connections between requests. Their
// first connections are spread over one interval, as independent clients' would be.
function runLoad(port) {
  const conns = [];
  let reopened = 0;
  let stopped = false;
  const open = (conn) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      if (conn.slow) socket.write(`GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Padding: `);
      conn.open = true;
    });
    socket.on('data', () => {});
    socket.on('error', () => {});
    socket.on('close', () => {
      conn.open = false;
      if (stopped) return;
      ++reopened;
      open(conn);
    });
    conn.socket = socket;
  };
  const total = slowCount + idleCount;
  for (let i = 0; i < total; ++i) {
    const conn = { slow: i < slowCount, open: false, socket: null, nextByte: 0 };
    conns.push(conn);
    setTimeout(() => {
      if (stopped) return;
      conn.nextByte = performance.now() + byteInterval;
      open(conn);
    }, (byteInterval * i) / total);
  }
  const ticker = setInterval(() => {
    const now = performance.now();
    for (const conn of conns) {
      if (!conn.slow || !conn.open || now < conn.nextByte) continue;
      conn.nextByte += byteInterval;
      conn.socket.write('a');
    }
  }, 50);
  const status = setInterval(
    () => parentPort.postMessage({ allOpen: conns.every((c) => c.open), reopened }),
    100,
  );
  parentPort.on('message', () => {
    stopped = true;
    clearInterval(ticker);
    clearInterval(status);
    for (const conn of conns) conn.socket?.destroy();
    parentPort.postMessage({ allOpen: false, reopened, stopped: true });
  });
}

// The load on its own thread; its state as last reported.
function startLoad(port) {
  const worker = new Worker(fileURLToPath(import.meta.url), { workerData: { port } });
  const state = { allOpen: false, reopened: 0 };
  let done;
  const finished = new Promise((resolve) => (done = resolve));
  worker.on('message', (message) => {
    Object.assign(state, message);
    if (message.stopped) done();
  });
  worker.on('error', (error) => {
    console.error(`the load's thread failed: ${error.stack ?? error}`);
    done();
  });
  return {
    allOpen: () => state.allOpen,
    reopened: () => state.reopened,
    stop: async () => {
      worker.postMessage('stop');
      await Promise.race([finished, sleep(10_000)]);
      await worker.terminate();
    },
  };
}

// The process's address space and resident memory, in bytes (/proc/<pid>/status): the address
// space counts what Wine has committed for the process whether it was touched or not.
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]) * 1024;
  return { size: kib('VmSize'), resident: kib('VmRSS') };
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const worst = (v) => Math.max(...v);
const mib = (bytes) => (bytes / (1 << 20)).toFixed(1);

function report(what, quiet, loaded) {
  const base = median(quiet);
  console.log(
    `${what}: quiet median ${base.toFixed(3)} s, worst ${worst(quiet).toFixed(3)} s; ` +
      `under load median ${median(loaded).toFixed(3)} s, worst ${worst(loaded).toFixed(3)} s`,
  );
  console.log(
    `  under load: median / quiet median = ${(median(loaded) / base).toFixed(2)}, ` +
      `worst / quiet median = ${(worst(loaded) / base).toFixed(2)} (goal <= 2)`,
  );
}

if (!isMainThread) {
  runLoad(workerData.port);
} else {
  await main();
}

async function main() {
  const keldrin = await startKeldrin();
  try {
    await measure(keldrin, 1); // warm-up
    const quiet = await measure(keldrin, rounds);
    const load = startLoad(keldrin.port);
    for (const deadline = Date.now() + 60_000; !load.allOpen() && Date.now() < deadline; ) await sleep(50);
    // Every slow connection has sent a few bytes, and the first ones have been cut off and opened
    // again, before the measured client starts.
    await sleep(2 * byteInterval);
    const loaded = await measure(keldrin, rounds);
    const reopened = load.reopened();
    await load.stop();

    console.log(
      `browser mode, ${rounds} rounds; load: ${slowCount} slow connections without the token (a byte ` +
        `every ${byteInterval / 1000} s), ${idleCount} idle keep-alive connections; opened again ` +
        `after the server closed them: ${reopened}`,
    );
    report('page (document, script, style sheet)', quiet.page, loaded.page);
    report('scan_software', quiet.scan, loaded.scan);
    if (quiet.failures + loaded.failures) {
      console.log(`FAILED requests: ${quiet.failures} quiet, ${loaded.failures} under load`);
    }

    // Memory: idle, then while the announced bodies wait for bytes that never come.
    await sleep(2000);
    const idle = memory(keldrin.child.pid);
    const callers = [];
    let toldToGoOn = 0;
    for (let i = 0; i < largeBodies; ++i) {
      await new Promise((resolve) => {
        const socket = net.connect(keldrin.port, '127.0.0.1', () =>
          socket.write(
            `POST /api/invoke HTTP/1.1\r\nHost: 127.0.0.1:${keldrin.port}\r\nContent-Type: application/json\r\n` +
              `X-Keldrin-Token: ${keldrin.token}\r\nContent-Length: ${maxRequestLength}\r\n` +
              'Expect: 100-continue\r\n\r\n',
          ),
        );
        socket.once('data', () => {
          ++toldToGoOn;
          resolve();
        });
        socket.on('error', resolve);
        socket.on('close', resolve);
        callers.push(socket);
      });
    }
    const peak = { ...idle };
    for (let sample = 0; sample < 20; ++sample) {
      const now = memory(keldrin.child.pid);
      peak.size = Math.max(peak.size, now.size);
      peak.resident = Math.max(peak.resident, now.resident);
      await sleep(100);
    }
    for (const socket of callers) socket.destroy();
    console.log(
      `memory with ${largeBodies} calls announcing ${maxRequestLength >> 20} MiB each (${toldToGoOn} ` +
        `told to go on): address space ${mib(peak.size - idle.size)} MiB above idle (goal < 64), ` +
        `resident ${mib(peak.resident - idle.resident)} MiB above idle`,
    );
    await exchange(keldrin.port, invokeRequest(keldrin.port, keldrin.token, '{"kind":"shell","op":"exit","args":{"code":0}}'));
  } finally {
    keldrin.child.kill();
  }
}
