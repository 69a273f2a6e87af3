// The live view in a real browser (the system's chromium, headless), on the real program
// started as a user starts it (`qx4470 --verbose --demo --share ... --share-control
// --record ...`: --verbose copies the "USB events" log to standard error), with the
// simulated unit not answering, pulled out and put back on a script. The desk's pictures are
// the capture it recorded, drawn by qx4470-render, so every check holds the page against
// what the desk itself showed:
// - the canvas is one of the desk's pictures pixel for pixel, shown at 1:1 and at 2:1
//   with every pixel a sharp 2 x 2 square;
// - the "No live picture since ..." banner comes when the unit does not answer and goes when it
//   streams again;
// - after a picture message that cannot be read (one is spoiled on its way into the
//   page) the page asks again, gets the whole picture and shows the desk's picture again;
//   across the unit pulled out and put back the pages keep following it;
// - a key clicked on the control link's page reaches the instrument (its screen changes
//   page, on the desk's pictures too); the view link's page has no key, and a key sent on
//   its WebSocket by hand is refused, the connection closed, and the program logs it.

import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import { Desk, check, comparePictures, fail, freePort, launchBrowser, matchingFrame, picture, renderCapture,
         scratchFolder, sleep } from './support.mjs';

// The unit's script, in seconds after the program started: requests refused for 7 s (no
// screen, the unit does not answer); the unit pulled out and put back (the desk's
// recording goes on across it); pulled out again for good, so the last picture stands
// still however late the test looks at it. Each check below waits for its step of the
// script (the desk logs each step as it plays it), so a test put behind by a busy machine
// says so instead of taking one state for another; the spans are generous so that it
// seldom is.
const kScript = ['10 refuse-requests', '17 normal', '26 unplug', '33 plug-in', '43 unplug'];
const kSteps = { refused: 1, normal: 2, unplugged: 3, pluggedIn: 4, gone: 5 };
const kHelpKey = 0x1000;  // the "?" key: the instrument shows its help page

// Runs in the page before its own scripts: watches the page's WebSocket, and can spoil the
// next picture message on its way to the page (a test's hand in the browser, not in the
// program).
function watchTheSocket() {
  const Native = window.WebSocket;
  const probe = { spoilNext: false, kinds: [], socket: null, closed: false, texts: [] };
  window.__probe = probe;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      probe.socket = this;
      super.addEventListener('close', () => (probe.closed = true));
    }
    addEventListener(type, listener, options) {
      if (type !== 'message') return super.addEventListener(type, listener, options);
      return super.addEventListener(type, (event) => {
        if (typeof event.data === 'string') {
          probe.texts.push(event.data);
          return listener(event);
        }
        if (probe.spoilNext) {
          probe.spoilNext = false;
          probe.kinds.push('spoilt');
          // The header kept, then a skip with no length after it: cut short.
          const spoilt = new Uint8Array(6);
          spoilt.set(new Uint8Array(event.data, 0, 5));
          spoilt[5] = 0x05;
          return listener(new MessageEvent('message', { data: spoilt.buffer }));
        }
        probe.kinds.push(new Uint8Array(event.data)[0]);
        return listener(event);
      }, options);
    }
  };
}

const canvasPicture = (page) => page.evaluate(() => document.getElementById('picture').toDataURL('image/png'));

// The picture as the page shows it at `scale`, without the banner over it (on a machine
// busy enough the desk may call its picture stale for a moment, and say so over it).
async function shownPicture(page, scale) {
  for (let attempt = 0; attempt < 5; ++attempt) {
    await waitFor('a live picture', async () => !(await bannerShown(page)), 20);
    const shot = await shotAt(page, scale);
    if (!(await bannerShown(page))) return shot;
  }
  fail('the banner kept coming over the picture');
}

async function shotAt(page, scale) {
  await page.bringToFront();
  await page.click(`button[data-scale="${scale}"]`);
  await page.waitForFunction((width) => document.getElementById('picture').getBoundingClientRect().width === width,
                             { timeout: 5000, polling: 100 }, 320 * scale);
  // Two frames drawn at the new size before the shot: the compositor's, not only the layout's.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const canvas = await page.$('#picture');
  return canvas.screenshot();
}

const bannerShown = (page) => page.evaluate(() => !document.getElementById('banner').hidden);

async function waitFor(what, condition, seconds) {
  const until = Date.now() + seconds * 1000;
  while (Date.now() < until) {
    if (await condition()) return;
    await sleep(100);
  }
  fail(`${what} did not happen within ${seconds} s`);
}

// Waits for `condition` while the desk plays step `step` of the unit's script.
async function waitInStep(what, step, condition, seconds) {
  await waitFor(what, async () => {
    stillInStep(what, step);
    return desk.scriptStep() === step && (await condition()) && desk.scriptStep() === step;
  }, seconds);
}

function stillInStep(what, step) {
  if (desk.scriptStep() > step)
    fail(`the test fell behind the unit's script: ${what} was to be seen in step ${step}, ` +
         `the desk is at step ${desk.scriptStep()} (a machine too busy)`);
}

const folder = scratchFolder();
const capture = join(folder, 'desk.qxcap');
const script = join(folder, 'script.txt');
writeFileSync(script, kScript.join('\n') + '\n');
const port = await freePort();
const guard = setTimeout(() => {
  console.error('FAILED: the page test did not end within 300 s');
  process.exit(1);
}, 300000);
// The browser and its pages first: the script's clock starts with the desk.
const browser = await launchBrowser();
const viewer = await browser.newPage();
await viewer.evaluateOnNewDocument(watchTheSocket);
const operator = await browser.newPage();
for (const page of [viewer, operator]) page.setDefaultTimeout(15000);
const desk = await Desk.start(['--verbose', '--demo', '--demo-script', script, '--record', capture,
                               '--share', `127.0.0.1:${port}`, '--share-control'], folder);

try {
  const viewLink = await desk.viewLink();
  const controlLink = await desk.controlLink();
  await viewer.goto(viewLink);
  await operator.goto(controlLink);
  for (const page of [viewer, operator]) {
    try {
      await page.waitForFunction(() => document.getElementById('connection').className === 'live', { timeout: 20000, polling: 100 });
    } catch {
      const said = await page.evaluate(() => `${document.getElementById('connection').className}: ` +
                                             `${document.getElementById('connection').textContent} ` +
                                             `${document.getElementById('notice').textContent}`);
      fail(`the page ${page.url().split('#')[0]} did not go live (${said})`);
    }
  }

  // The view link's page has no key to press.
  check(await viewer.evaluate(() => [...document.querySelectorAll('.keys')].every((keys) => keys.hidden)),
        'the view link\'s page shows no keys');
  check(await operator.evaluate(() => document.querySelectorAll('.keys:not([hidden]) button[data-bit]').length === 16),
        'the control link\'s page shows the sixteen keys');

  // While the unit streams: the picture as shown, 1:1 and 2:1.
  await sleep(1000);
  const shown1 = await shownPicture(viewer, 1);
  const shown2 = await shownPicture(viewer, 2);
  stillInStep('the picture while the unit streams', 0);

  // The unit stops answering: the banner comes, on both pages.
  await waitInStep('the banner while the unit does not answer', kSteps.refused,
                   async () => (await bannerShown(viewer)) && (await bannerShown(operator)), 20);
  const bannerText = await viewer.evaluate(() => document.getElementById('banner').textContent);
  check(/^No live picture since \d\d:\d\d:\d\d$/.test(bannerText), `the banner says so: "${bannerText}"`);
  const stalled = await canvasPicture(viewer);
  check(comparePictures(stalled, await canvasPicture(operator)).differing === 0,
        'both pages hold the same still picture');
  stillInStep('the still picture', kSteps.refused);

  // Screens again: the banner goes.
  await waitInStep('the banner going', kSteps.normal,
                   async () => !(await bannerShown(viewer)) && !(await bannerShown(operator)), 15);
  console.log('ok: the banner goes when the unit streams again');

  // A picture message spoilt on its way: the page asks again and gets the whole picture.
  await sleep(500);
  await viewer.evaluate(() => (window.__probe.spoilNext = true));
  await waitFor('a whole picture after the spoilt one', () => viewer.evaluate(() => {
    const kinds = window.__probe.kinds;
    const at = kinds.indexOf('spoilt');
    return at >= 0 && kinds.slice(at + 1).includes(1);
  }), 10);
  const afterSpoilt = await viewer.evaluate(() => {
    const kinds = window.__probe.kinds;
    return kinds[kinds.indexOf('spoilt') + 1];
  });
  check(afterSpoilt === 1, 'the picture after the spoilt one is whole (a resync)');

  // A key from the control link's page.
  const beforeKey = await canvasPicture(operator);
  await operator.bringToFront();
  await operator.click(`button[data-bit="${kHelpKey}"]`);

  // The unit pulled out: both pages hold the desk's last picture.
  stillInStep('the key pressed while the unit streams', kSteps.normal);
  await waitInStep('the banner on the unplug', kSteps.unplugged, () => bannerShown(viewer), 30);
  await sleep(500);
  const lastViewer = await canvasPicture(viewer);
  const lastOperator = await canvasPicture(operator);
  stillInStep('the picture after the unplug', kSteps.unplugged);
  check(comparePictures(lastViewer, lastOperator).differing === 0,
        'after the resync the view page holds the same picture as the control page');

  // Put back: the banner goes, pictures come again, and when the unit is pulled out for
  // good both pages hold the same new picture.
  await waitInStep('the banner going after the replug', kSteps.pluggedIn,
                   () => viewer.evaluate(() => document.getElementById('banner').hidden), 20);
  console.log('ok: the banner goes when the unit is put back');
  await waitInStep('the banner on the last unplug', kSteps.gone, () => bannerShown(viewer), 40);
  await sleep(500);
  const replugged = await canvasPicture(viewer);
  check(comparePictures(replugged, await canvasPicture(operator)).differing === 0 &&
        comparePictures(replugged, lastViewer).differing !== 0,
        'after the replug both pages show the same new picture');

  // A key sent by hand on the view link's WebSocket: refused, the connection closed.
  await viewer.evaluate((key) => window.__probe.socket.send(JSON.stringify({ key })), kHelpKey);
  await waitFor('the view link\'s WebSocket closing', () => viewer.evaluate(() => window.__probe.closed), 10);
  check(await viewer.evaluate(() => window.__probe.texts.some((text) => JSON.parse(text).type === 'refused')),
        'a key from a view link is refused');
  await desk.line(/from a view link/, 10);
  console.log('ok: the program logs the refused key');

  // The desk's own pictures, from its recording.
  await desk.stop();
  const frames = await renderCapture(capture, join(folder, 'frames'));
  check(frames.length > 100, `the desk recorded its screens (${frames.length})`);
  const at1 = matchingFrame(frames, shown1, 1);
  check(at1 >= 0, 'the picture shown at 1:1 is one of the desk\'s, pixel for pixel');
  check(matchingFrame(frames, shown2, 2) >= 0,
        'the picture shown at 2:1 is one of the desk\'s, each pixel a sharp 2 x 2 square');
  check(matchingFrame(frames, stalled, 1) >= 0, 'the still picture is the desk\'s');
  const last = matchingFrame(frames, lastViewer, 1);
  check(last >= 0, 'after the resync the picture is the desk\'s, the one that stood still at the unplug');
  check(matchingFrame(frames, replugged, 1) === frames.length - 1,
        'after the replug the picture is the desk\'s, its last before the unit went for good');
  const before = matchingFrame(frames, beforeKey, 1);
  check(before >= 0 && before < last, 'the picture before the key is the desk\'s, from before');
  // The help page: the title bar (the top rows) says something else than before the key.
  const titleRows = (png) => picture(png).rgb.subarray(0, 320 * 12 * 3);
  const titleDiffers = !Buffer.from(titleRows(beforeKey)).equals(Buffer.from(titleRows(lastOperator)));
  check(titleDiffers, 'the key reached the instrument: its title changed, on the desk\'s pictures too');
} catch (error) {
  if (!process.exitCode) console.error(`FAILED: ${error.stack || error.message}`);
  process.exitCode = 1;
} finally {
  await browser.close();
  await desk.stop();
  clearTimeout(guard);
}
