// What the browser tests share: finding the browser and the modules (a skip, exit 77,
// when one is missing), starting the real program as a user does and reading its links
// from its standard error, and comparing pictures (png.mjs reads them).

import { spawn } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { decodePng, differingPixels, enlarged, reduced } from './png.mjs';

export { sleep };

export function skip(reason) {
  console.log(`skipped: ${reason}`);
  process.exit(77);
}

export function fail(reason) {
  console.error(`FAILED: ${reason}`);
  process.exitCode = 1;
  throw new Error(reason);
}

export function check(condition, what) {
  if (!condition) fail(what);
  console.log(`ok: ${what}`);
}

function executable(path) {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

function onPath(name) {
  for (const folder of (process.env.PATH || '').split(':'))
    if (folder && executable(join(folder, name))) return join(folder, name);
  return null;
}

export function requiredEnvironment(name) {
  const value = process.env[name];
  if (!value || !executable(value)) skip(`${name} does not name a built program (run through ctest)`);
  return value;
}

// The system's chromium (Debian's package), never a browser of puppeteer's own.
export function findChromium() {
  const path = onPath('chromium') || (executable('/usr/bin/chromium') ? '/usr/bin/chromium' : null);
  if (!path) skip('chromium not found (the chromium package)');
  return path;
}

export async function launchBrowser() {
  let puppeteer;
  try {
    puppeteer = (await import('puppeteer-core')).default;
  } catch {
    skip('puppeteer-core not installed (npm ci in tests/browser)');
  }
  // Pages in tabs behind others keep drawing and running at full pace: several viewers
  // are open at once.
  const args = ['--disable-gpu', '--no-first-run', '--no-default-browser-check',
                '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
                '--disable-backgrounding-occluded-windows'];
  // Chromium's sandbox refuses to run as root, which CI is.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    args,
    // The program's certificate is its own, made on first use: the tests check its
    // fingerprint instead of a certificate authority.
    acceptInsecureCerts: true,
    defaultViewport: { width: 1100, height: 800, deviceScaleFactor: 1 },
  });
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A private folder, removed when the test ends.
export function scratchFolder() {
  const folder = mkdtempSync(join(tmpdir(), 'qx4470-browser-'));
  process.on('exit', () => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// The program, started as a user starts it; its standard error is kept line by line.
export class Desk {
  constructor(child, folder) {
    this.child = child;
    this.folder = folder;
    this.lines = [];
    this.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    let partial = '';
    child.stderr.on('data', (chunk) => {
      partial += chunk.toString('utf8');
      const parts = partial.split('\n');
      partial = parts.pop();
      this.lines.push(...parts);
      if (process.env.QX4470_BROWSER_VERBOSE) for (const line of parts) console.log(`  desk: ${line}`);
    });
  }

  // `args` after the program's name. Each copy gets its own runtime and configuration
  // folders: its own one-copy lock and its own certificate, whatever runs beside it.
  static async start(args, folder = scratchFolder()) {
    const program = requiredEnvironment('QX4470_PROGRAM');
    const env = {
      ...process.env,
      QT_QPA_PLATFORM: 'offscreen',
      XDG_RUNTIME_DIR: folder,
      XDG_CONFIG_HOME: join(folder, 'config'),
      HOME: folder,
    };
    const child = spawn(program, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    const desk = new Desk(child, folder);
    process.on('exit', () => child.kill('SIGKILL'));
    return desk;
  }

  // The first line of standard error that matches `pattern`, waiting at most `seconds`.
  async line(pattern, seconds = 30) {
    const until = Date.now() + seconds * 1000;
    while (Date.now() < until) {
      const found = this.lines.find((line) => pattern.test(line));
      if (found) return found;
      if (this.child.exitCode !== null) break;
      await sleep(50);
    }
    fail(`the program did not write ${pattern} (it wrote: ${this.lines.slice(-10).join(' | ')})`);
  }

  // The step of its --demo-script the program last played (it logs each as it plays it):
  // 0 before the first.
  scriptStep() {
    let step = 0;
    for (const line of this.lines) {
      const played = /demo script line (\d+):/.exec(line);
      if (played) step = Math.max(step, Number(played[1]));
    }
    return step;
  }

  async viewLink() {
    return (await this.line(/^View link: https:\/\//)).slice('View link: '.length).trim();
  }

  async controlLink() {
    return (await this.line(/^Control link: https:\/\//)).slice('Control link: '.length).trim();
  }

  // Ends the program as a session's end does (SIGTERM: it closes its files), at most
  // 20 s, then for good.
  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return this.exited;
    this.child.kill('SIGTERM');
    const ended = await Promise.race([this.exited, sleep(20000).then(() => null)]);
    if (!ended) {
      this.child.kill('SIGKILL');
      fail('the program did not end within 20 s of SIGTERM');
    }
    return ended;
  }
}

// Every screen of a capture as the desk drew it, PNGs from qx4470-render, in order.
export async function renderCapture(capture, folder) {
  const render = requiredEnvironment('QX4470_RENDER_TOOL');
  mkdirSync(folder, { recursive: true });
  const child = spawn(render, [join(folder, 'frame-%05d.png'), capture], { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  const code = await new Promise((resolve) => child.on('exit', resolve));
  if (code !== 0) fail(`qx4470-render failed on the capture: ${errors}`);
  return readdirSync(folder)
    .filter((name) => /^frame-\d+\.png$/.test(name))
    .sort()
    .map((name) => join(folder, name));
}

// A picture for comparing: a PNG file's name, a PNG data URL (a canvas read back) or PNG
// bytes (a screenshot), decoded.
export function picture(png) {
  if (typeof png === 'string' && png.startsWith('data:image/png;base64,'))
    return decodePng(Buffer.from(png.slice('data:image/png;base64,'.length), 'base64'));
  if (typeof png === 'string') return decodePng(readFileSync(png));
  return decodePng(png);
}

// How many pixels differ between `first` drawn `factor` times its size nearest neighbour
// and `second`, and where the first one is.
export function comparePictures(first, second, factor = 1) {
  return differingPixels(enlarged(picture(first), factor), picture(second));
}

const decodedFrames = new Map();
function frame(file) {
  if (!decodedFrames.has(file)) decodedFrames.set(file, picture(file));
  return decodedFrames.get(file);
}

// The desk's screen (one of `frames`, PNG files) that `shown` shows at `factor` times the
// screen's size, the last one when several are; -1 when none is exactly it.
export function matchingFrame(frames, shown, factor = 1) {
  const target = reduced(picture(shown), factor);
  if (!target) {
    console.log(`  the picture is not the screen enlarged ${factor} times: its ${factor} x ${factor} squares are not ` +
                'each one colour');
    return -1;
  }
  let nearest = { differing: Infinity };
  for (let i = frames.length - 1; i >= 0; --i) {
    const result = differingPixels(frame(frames[i]), target);
    if (result.differing === 0) return i;
    if (result.differing >= 0 && result.differing < nearest.differing) nearest = { ...result, frame: i + 1 };
  }
  console.log(`  no screen of the desk's is it at ${factor}:1; the nearest, ${nearest.frame}, differs in ` +
              `${nearest.differing} pixels from ${nearest.where}`);
  return -1;
}
