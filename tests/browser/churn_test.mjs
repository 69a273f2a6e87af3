// The paths witnesses take, on the real program in chromium: a phone held upright on the
// control link (every key inside the screen, the picture at least 300 px wide and drawn in
// whole device pixels), reloads, tabs opened and closed, a tab closed while its picture is
// on its way, fifty viewers joining and leaving in waves (--share-viewers 50), and the
// page's word when the connection is lost. After each the desk is up, its memory within
// bounds, and a viewer still gets in.

import { readFileSync } from 'node:fs';
import { Desk, check, fail, freePort, launchBrowser, scratchFolder, skip, sleep } from './support.mjs';

let WebSocket;
try {
  WebSocket = (await import('ws')).default;
} catch {
  skip('ws not installed (npm ci in tests/browser)');
}

// QX4470_CHURN_RELOADS asks for more, as for a run against a sanitizer build of the program.
const kReloads = Number(process.env.QX4470_CHURN_RELOADS || 30);
const kTabs = 10;
const kViewers = 50;
const kWaves = 3;

// The desk's resident memory, in MB.
function residentMb(desk) {
  const status = readFileSync(`/proc/${desk.child.pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}

// A viewer on the wire, as load_test.mjs's: it takes the token and acknowledges pictures.
function wireViewer(link) {
  const url = new URL(link);
  const viewer = { pictures: 0, refused: null, closed: false };
  viewer.socket = new WebSocket(`wss://${url.host}/ws`, { rejectUnauthorized: false, origin: `https://${url.host}` });
  viewer.socket.on('open', () => viewer.socket.send(JSON.stringify({ token: url.hash.slice(3) })));
  viewer.socket.on('message', (data, isBinary) => {
    if (!isBinary) {
      const message = JSON.parse(data.toString());
      if (message.type === 'refused') viewer.refused = message.reason;
      return;
    }
    ++viewer.pictures;
    const sequence = new DataView(data.buffer, data.byteOffset + 1, 4).getUint32(0, true);
    viewer.socket.send(JSON.stringify({ ack: sequence }));
  });
  viewer.socket.on('close', () => (viewer.closed = true));
  viewer.socket.on('error', () => {});
  return viewer;
}

async function waitFor(condition, seconds, what) {
  const until = Date.now() + seconds * 1000;
  while (!condition()) {
    if (Date.now() > until) fail(what);
    await sleep(50);
  }
}

async function pageIsLive(page) {
  await page.waitForFunction(() => document.getElementById('connection').className === 'live',
                             { timeout: 20000, polling: 100 });
}

const folder = scratchFolder();
const port = await freePort();
const kBoundSeconds = 300 + 2 * Math.max(0, kReloads - 30);
const guard = setTimeout(() => {
  console.error(`FAILED: the churn test did not end within ${kBoundSeconds} s`);
  process.exit(1);
}, kBoundSeconds * 1000);
const desk = await Desk.start(['--demo', '--share', `127.0.0.1:${port}`, '--share-control',
                               '--share-viewers', String(kViewers)], folder);
let browser;

try {
  const view = await desk.viewLink();
  const control = await desk.controlLink();
  browser = await launchBrowser();
  const startMb = residentMb(desk);

  // Phones held upright: the 390 x 844, and two other common sizes and densities.
  const phones = [
    { width: 390, height: 844, deviceScaleFactor: 3 },
    { width: 360, height: 740, deviceScaleFactor: 3 },
    { width: 412, height: 915, deviceScaleFactor: 2.625 },
  ];
  const phone = await browser.newPage();
  for (const size of phones) {
    await phone.setViewport({ ...size, isMobile: true, hasTouch: true });
    await phone.goto(control);
    await pageIsLive(phone);
    await sleep(500);
    const layout = await phone.evaluate(() => {
      const keys = [...document.querySelectorAll('.keys button')].map((button) => button.getBoundingClientRect());
      const canvas = document.getElementById('picture').getBoundingClientRect();
      return {
        keys: keys.length,
        outside: keys.filter((r) => r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight).length,
        width: canvas.width,
        devicePixelsAPixel: (canvas.width * devicePixelRatio) / 320,
        scrollWidth: document.documentElement.scrollWidth,
        innerWidth,
      };
    });
    const at = `at ${size.width} x ${size.height}`;
    // Within the browser's layout unit (1/64 CSS pixel), which a density like 2.625 does
    // not divide: the canvas still covers a whole number of device pixels a pixel.
    const whole = Math.abs(layout.devicePixelsAPixel - Math.round(layout.devicePixelsAPixel)) < 0.01;
    check(layout.keys === 16 && layout.outside === 0, `${at} every key is inside the screen (${layout.outside} of ${layout.keys} outside)`);
    check(layout.width >= 300, `${at} the picture is ${layout.width.toFixed(1)} px wide (at least 300)`);
    check(whole, `${at} "Fit" draws a pixel as ${layout.devicePixelsAPixel.toFixed(3)} device pixels, a whole number`);
    check(layout.scrollWidth <= layout.innerWidth, `${at} the page does not scroll sideways`);
    if (size.width === 390 && process.env.QX4470_KEEP_SCREENSHOT)
      await phone.screenshot({ path: process.env.QX4470_KEEP_SCREENSHOT });
  }

  // Reloads, one after another.
  const page = await browser.newPage();
  for (let i = 0; i < kReloads; ++i) {
    if (i === 0) await page.goto(view);
    else await page.reload();
    await pageIsLive(page);
  }
  check(true, `${kReloads} reloads each came back live`);

  // Tabs opened together, closed together; one closed as soon as its first picture is on
  // its way.
  const tabs = await Promise.all(Array.from({ length: kTabs }, () => browser.newPage()));
  await Promise.all(tabs.map((tab) => tab.goto(view)));
  await Promise.all(tabs.map(pageIsLive));
  await Promise.all(tabs.map((tab) => tab.close()));
  const hasty = await browser.newPage();
  await hasty.goto(view);
  await hasty.waitForFunction(() => document.getElementById('connection').className === 'live', { polling: 'raf' });
  await hasty.close();
  check(true, `${kTabs} tabs opened and closed, one closed as its picture came`);

  // Fifty viewers joining and leaving in waves, beside the two pages still open.
  for (let wave = 0; wave < kWaves; ++wave) {
    const viewers = Array.from({ length: kViewers - 2 }, () => wireViewer(view));
    await waitFor(() => viewers.every((viewer) => viewer.pictures > 0 || viewer.refused || viewer.closed), 60,
                  `wave ${wave + 1}: not every viewer got a picture`);
    const refused = viewers.filter((viewer) => viewer.refused).length;
    check(refused === 0, `wave ${wave + 1}: ${kViewers - 2} viewers beside the two pages all got pictures (${refused} refused)`);
    for (const viewer of viewers) viewer.socket.close();
    await waitFor(() => viewers.every((viewer) => viewer.closed), 20, `wave ${wave + 1}: viewers did not leave`);
  }

  const afterMb = residentMb(desk);
  console.log(`the desk's memory: ${startMb.toFixed(0)} MB at the start, ${afterMb.toFixed(0)} MB after the churn`);
  check(afterMb < startMb + 100, 'the desk\'s memory stays within bounds');
  check(desk.child.exitCode === null && desk.child.signalCode === null, 'the desk is up');
  const last = await browser.newPage();
  await last.goto(view);
  await pageIsLive(last);
  check(true, 'a viewer still gets in');

  // Sharing ends (the program ends): the page says the picture is no longer live and
  // shows no frame rate.
  await desk.stop();
  await last.waitForFunction(() => document.getElementById('connection').className === 'lost', { timeout: 20000, polling: 100 });
  const lost = await last.evaluate(() => ({
    banner: document.getElementById('banner').hidden ? null : document.getElementById('banner').textContent,
    fps: document.getElementById('fps').textContent,
  }));
  check(/^No live picture since \d\d:\d\d:\d\d$/.test(lost.banner || ''), `the lost connection is marked on the picture ("${lost.banner}")`);
  check(lost.fps === '', `no frame rate is shown once the connection is lost ("${lost.fps}")`);
} catch (error) {
  if (!process.exitCode) console.error(`FAILED: ${error.stack || error.message}`);
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  await desk.stop();
  clearTimeout(guard);
}
