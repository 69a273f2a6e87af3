// The desk's memory while strangers on the network try the live view, each attack from a
// loopback address of its own (127.0.0.2) while five viewers on 127.0.0.1 are served;
// then the program's CPU and the pictures a second a viewer gets with 1, 20 and 50
// viewers. The program runs as a user starts it (--demo --share); its resident memory and
// CPU time are read from /proc. Prints one table row per case.
//
//   QX4470_PROGRAM=build/src/qx4470 node bench/share_attack.mjs
//
// Needs the browser tests' modules (npm ci in tests/browser) for its WebSocket client.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { connect as tcpConnect } from 'node:net';
import { connect as tlsConnect } from 'node:tls';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const browserTests = join(here, '..', 'tests', 'browser');
const { Desk, freePort } = await import(join(browserTests, 'support.mjs'));
const WebSocket = createRequire(join(browserTests, 'package.json'))('ws');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const kAttacker = '127.0.0.2';
const kTicks = 100;  // USER_HZ: /proc's clock ticks a second on Linux

function residentMb(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
}
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / kTicks;
}

function viewer(link) {
  const url = new URL(link);
  const v = { pictures: 0, refused: null, closed: false };
  v.socket = new WebSocket(`wss://${url.host}/ws`, { rejectUnauthorized: false, origin: `https://${url.host}` });
  v.socket.on('open', () => v.socket.send(JSON.stringify({ token: url.hash.slice(3) })));
  v.socket.on('message', (data, binary) => {
    if (!binary) {
      const message = JSON.parse(data.toString());
      if (message.type === 'refused') v.refused = message.reason;
      return;
    }
    ++v.pictures;
    v.socket.send(JSON.stringify({ ack: new DataView(data.buffer, data.byteOffset + 1, 4).getUint32(0, true) }));
  });
  v.socket.on('close', () => (v.closed = true));
  v.socket.on('error', () => {});
  return v;
}

function tls(port) {
  const socket = tlsConnect({ host: '127.0.0.1', port, localAddress: kAttacker, rejectUnauthorized: false });
  socket.on('error', () => {});
  return socket;
}

// Writes `total` bytes of `chunk` as fast as the connection takes them, until it closes.
async function pour(socket, head, chunk, total) {
  await new Promise((resolve) => socket.once('secureConnect', resolve).once('close', resolve));
  let closed = false;
  socket.on('close', () => (closed = true));
  socket.write(head);
  for (let sent = 0; sent < total && !closed; sent += chunk.length)
    if (!socket.write(chunk)) await Promise.race([new Promise((r) => socket.once('drain', r)), sleep(1000)]);
  socket.destroy();
}

const kMb = 1024 * 1024;
const body = Buffer.alloc(64 * 1024, 'a');
const attacks = {
  'one GET with a 256 MB body': (port) =>
    [pour(tls(port), `GET / HTTP/1.1\r\nHost: x\r\nContent-Length: ${256 * kMb}\r\n\r\n`, body, 256 * kMb)],
  'four GETs with 128 MB bodies at once': (port) =>
    Array.from({ length: 4 }, () =>
      pour(tls(port), `GET / HTTP/1.1\r\nHost: x\r\nContent-Length: ${128 * kMb}\r\n\r\n`, body, 128 * kMb)),
  'an unfinished 16 MB head': (port) => [pour(tls(port), 'GET / HTTP/1.1\r\nX: ', body, 16 * kMb)],
  '112 connections dripping a byte every 5 s, 15 s': (port) =>
    Array.from({ length: 112 }, async () => {
      const socket = tls(port);
      await new Promise((resolve) => socket.once('secureConnect', resolve).once('close', resolve));
      const request = 'GET / HTTP/1.1\r\nHost: x\r\n';
      for (let i = 0; i < 3 && !socket.destroyed; ++i) {
        socket.write(request[i]);
        await sleep(5000);
      }
      socket.destroy();
    }),
  '60 TCP connections that never start TLS, 15 s': (port) =>
    Array.from({ length: 60 }, async () => {
      const socket = tcpConnect({ host: '127.0.0.1', port, localAddress: kAttacker });
      socket.on('error', () => {});
      await sleep(15000);
      socket.destroy();
    }),
  '32 wrong tokens at once': (port) =>
    Array.from({ length: 32 }, () =>
      new Promise((resolve) => {
        const socket = new WebSocket(`wss://127.0.0.1:${port}/ws`, {
          rejectUnauthorized: false, origin: `https://127.0.0.1:${port}`, localAddress: kAttacker });
        socket.on('open', () => socket.send(JSON.stringify({ token: '0'.repeat(32) })));
        socket.on('close', resolve);
        socket.on('error', resolve);
        setTimeout(() => { socket.terminate(); resolve(); }, 20000);
      })),
};

async function withDesk(args, body) {
  const port = await freePort();
  const desk = await Desk.start(['--demo', '--share', `127.0.0.1:${port}`, ...args]);
  try {
    const link = await desk.viewLink();
    await sleep(2000);
    return await body(desk, port, link);
  } finally {
    await desk.stop();
  }
}

console.log('| attack | desk MB before | peak | after | pictures/s a viewer meanwhile | a viewer after |');
console.log('|---|--:|--:|--:|--:|---|');
// `node bench/share_attack.mjs viewers` measures the viewers alone.
for (const [name, attack] of process.argv[2] === 'viewers' ? [] : Object.entries(attacks)) {
  await withDesk([], async (desk, port, link) => {
    const pid = desk.child.pid;
    const served = Array.from({ length: 5 }, () => viewer(link));
    await sleep(2000);
    const before = residentMb(pid);
    const counted = served.map((v) => v.pictures);
    const started = Date.now();
    let peak = before;
    const sampler = setInterval(() => (peak = Math.max(peak, residentMb(pid))), 100);
    await Promise.race([Promise.all(attack(port)), sleep(40000)]);
    clearInterval(sampler);
    const seconds = (Date.now() - started) / 1000;
    const rate = Math.min(...served.map((v, i) => (v.pictures - counted[i]) / seconds));
    await sleep(1000);
    const after = residentMb(pid);
    const late = viewer(link);
    const deadline = Date.now() + 15000;
    while (!late.pictures && !late.refused && Date.now() < deadline) await sleep(100);
    console.log(`| ${name} | ${before.toFixed(0)} | ${peak.toFixed(0)} | ${after.toFixed(0)} | ${rate.toFixed(1)} | ` +
                `${late.pictures ? 'gets in' : `refused (${late.refused})`} |`);
    for (const v of [...served, late]) v.socket.terminate();
  });
}

console.log('\n| viewers | program CPU (% of a core) | pictures/s a viewer (min / median) | desk MB |');
console.log('|--:|--:|--:|--:|');
for (const count of [1, 20, 50]) {
  await withDesk(['--share-viewers', '50'], async (desk, port, link) => {
    const pid = desk.child.pid;
    const viewers = Array.from({ length: count }, () => viewer(link));
    await sleep(3000);
    const counted = viewers.map((v) => v.pictures);
    const cpu = cpuSeconds(pid);
    const started = Date.now();
    await sleep(6000);
    const seconds = (Date.now() - started) / 1000;
    const percent = ((cpuSeconds(pid) - cpu) / seconds) * 100;
    const rates = viewers.map((v, i) => (v.pictures - counted[i]) / seconds).sort((a, b) => a - b);
    console.log(`| ${count} | ${percent.toFixed(1)} | ${rates[0].toFixed(1)} / ${rates[rates.length >> 1].toFixed(1)} | ` +
                `${residentMb(pid).toFixed(0)} |`);
    for (const v of viewers) v.socket.terminate();
  });
}
