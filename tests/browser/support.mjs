// What the browser tests share: finding the browser and the modules (a skip, exit 77,
// when one is missing), starting the real program as a user does and reading its links
// from its standard error, and comparing pictures inside the browser, which reads PNG.

import { spawn } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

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

export function dataUrl(pngFile) {
  return 'data:image/png;base64,' + readFileSync(pngFile).toString('base64');
}

// Counts the pixels in which `frame` drawn `factor` times its size nearest neighbour
// differs from `picture` (both decoded in the browser), and where the first one is.
// Defined in the page, so that one call can compare a whole batch of pictures.
function defineComparison() {
  window.__pixelsOf = async (url, scale) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width * scale;
    canvas.height = image.height * scale;
    const context = canvas.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.drawImage(image, 0, 0, canvas.width, canvas.height);
    return context.getImageData(0, 0, canvas.width, canvas.height);
  };
  window.__differing = (a, b) => {
    if (a.width !== b.width || a.height !== b.height)
      return { differing: -1, where: `sizes ${a.width} x ${a.height} and ${b.width} x ${b.height}` };
    let differing = 0;
    let where = '';
    for (let i = 0; i < a.data.length; i += 4) {
      // Opaque pictures: the colour is the pixel.
      if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2]) {
        if (!differing) where = `(${(i / 4) % a.width}, ${Math.floor(i / 4 / a.width)})`;
        ++differing;
      }
    }
    return { differing, where };
  };
}

// Compares two pictures (PNG data URLs) in the browser, `first` drawn `factor` times its
// size nearest neighbour: how many pixels differ, and where the first one is.
export async function comparePictures(page, first, second, factor = 1) {
  return (await compareBatch(page, [first], second, factor))[0];
}

// Each of `urls` against `picture`, in one call to the page.
async function compareBatch(page, urls, picture, factor) {
  await page.evaluate(defineComparison);
  return page.evaluate(
    async (urls, picture, factor) => {
      const b = await window.__pixelsOf(picture, 1);
      const results = [];
      for (const url of urls) results.push(window.__differing(await window.__pixelsOf(url, factor), b));
      return results;
    },
    urls,
    picture,
    factor,
  );
}

// The desk's screen (one of `frames`, PNG files) that `picture` (a data URL) shows, at
// `factor` times the screen's size; -1 when none is exactly it.
export async function matchingFrame(page, frames, picture, factor = 1) {
  // From the last screen back, a batch a call: a call for each screen took minutes.
  const kBatch = 48;
  let nearest = { differing: Infinity };
  for (let end = frames.length; end > 0; end -= kBatch) {
    const first = Math.max(0, end - kBatch);
    const batch = frames.slice(first, end).reverse();
    const results = await compareBatch(page, batch.map(dataUrl), picture, factor);
    for (let k = 0; k < results.length; ++k) {
      const i = end - 1 - k;
      if (results[k].differing === 0) return i;
      if (results[k].differing >= 0 && results[k].differing < nearest.differing) nearest = { ...results[k], frame: i + 1 };
    }
  }
  console.log(`  no screen of the desk's is it; the nearest, ${nearest.frame}, differs in ${nearest.differing} ` +
              `pixels from ${nearest.where}`);
  return -1;
}
