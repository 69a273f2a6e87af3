// Many viewers at once on the real program, over loopback, for a bounded time: eighteen
// that draw at once, one that takes a second over each picture, and one that comes and
// goes in a loop; with the house full (twenty, the most by default) one more is refused. The slow viewer must
// get pictures skipped (never a second one before it acknowledged the first, never a
// queue), every picture must read on the picture the viewer holds, the desk must keep its
// frame rate, and once the unit's picture stands still every viewer, slow or fast, must
// hold the same picture.
//
// Viewers here are small WebSocket clients (ws), not browsers: what they do is what the
// page does on the wire (docs/share-wire.md), with the page's own decoder.

import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { writeFileSync } from 'node:fs';
import { Desk, check, fail, freePort, scratchFolder, skip, sleep } from './support.mjs';

let WebSocket;
try {
  WebSocket = (await import('ws')).default;
} catch {
  skip('ws not installed (npm ci in tests/browser)');
}
const pageFolder = process.env.QX4470_SHARE_PAGE;
if (!pageFolder) skip('QX4470_SHARE_PAGE does not name the page folder (run through ctest)');
const { decodePicture, WIDTH, HEIGHT } = await import(pathToFileURL(join(pageFolder, 'picture_decoder.js')).href);

const kFastViewers = 18;       // with the slow one and the place of the one that comes and goes: 20
const kSlowAckMs = 1000;       // the slow viewer's time over a picture
const kWatchSeconds = 8;       // while the unit streams
const kStillAt = 10;           // the unit is unplugged here (seconds after it came up): the picture stands still

class Viewer {
  constructor(link, { ackDelayMs = 0 } = {}) {
    const url = new URL(link);
    this.token = url.hash.slice(3);  // "#v-"
    this.ackDelayMs = ackDelayMs;
    this.picture = new Uint8Array(WIDTH * HEIGHT);
    this.pictures = 0;
    this.lastAt = 0;
    this.fullPictures = 0;
    this.unacknowledged = 0;
    this.mostUnacknowledged = 0;
    this.decodeErrors = 0;
    this.states = [];
    this.refused = null;
    this.closed = false;
    // As the page opens it: from the page's own origin, which the desk insists on.
    this.socket = new WebSocket(`wss://${url.host}/ws`, { rejectUnauthorized: false, origin: `https://${url.host}` });
    this.socket.binaryType = 'arraybuffer';
    this.opened = new Promise((resolve) => {
      this.socket.on('open', () => {
        this.socket.send(JSON.stringify({ token: this.token }));
        resolve();
      });
      this.socket.on('error', () => resolve());
    });
    this.socket.on('close', () => (this.closed = true));
    this.socket.on('message', (data, isBinary) => this.take(data, isBinary));
  }

  take(data, isBinary) {
    if (!isBinary) {
      const message = JSON.parse(data.toString());
      if (message.type === 'refused') this.refused = message.reason;
      if (message.type === 'state') this.states.push(message);
      return;
    }
    ++this.unacknowledged;
    this.mostUnacknowledged = Math.max(this.mostUnacknowledged, this.unacknowledged);
    let decoded;
    try {
      decoded = decodePicture(data, this.picture);
    } catch {
      ++this.decodeErrors;
      this.unacknowledged = 0;
      this.socket.send(JSON.stringify({ resync: true }));
      return;
    }
    ++this.pictures;
    this.lastAt = Date.now();
    if (decoded.full) ++this.fullPictures;
    const acknowledge = () => {
      this.unacknowledged = 0;
      if (this.socket.readyState === WebSocket.OPEN) this.socket.send(JSON.stringify({ ack: decoded.sequence }));
    };
    if (this.ackDelayMs) setTimeout(acknowledge, this.ackDelayMs);
    else acknowledge();
  }

  close() {
    this.socket.close();
  }
}

const folder = scratchFolder();
const port = await freePort();
const script = join(folder, 'still.txt');
writeFileSync(script, `# the picture stands still for the last check\n${kStillAt} unplug\n`);
const desk = await Desk.start(['--demo', '--demo-script', script, '--share', `127.0.0.1:${port}`], folder);
// Bound the whole test: it ends by itself, whatever the program does.
const guard = setTimeout(() => {
  console.error('FAILED: the load test did not end within 90 s');
  process.exit(1);
}, 90000);

try {
  const link = await desk.viewLink();
  const started = Date.now();
  const fast = Array.from({ length: kFastViewers }, () => new Viewer(link));
  const slow = new Viewer(link, { ackDelayMs: kSlowAckMs });
  const twentieth = new Viewer(link);
  await Promise.all([...fast, slow, twentieth].map((viewer) => viewer.opened));
  await sleep(1000);  // every viewer's token has been taken

  const extra = new Viewer(link);
  await sleep(1000);
  check(extra.refused === 'full', `a viewer past the most allowed is refused as "full" (got ${extra.refused})`);
  check(twentieth.refused === null && twentieth.pictures > 0, 'the twentieth viewer was let in');
  twentieth.close();
  await sleep(500);

  // One that comes and goes in a loop, on the place the twentieth left.
  let churns = 0;
  const churner = (async () => {
    while (Date.now() - started < kWatchSeconds * 1000) {
      const viewer = new Viewer(link);
      await viewer.opened;
      await sleep(100);
      viewer.close();
      ++churns;
    }
  })();

  const countsAtStart = fast.map((viewer) => viewer.pictures);
  const slowAtStart = slow.pictures;
  const watchStart = Date.now();
  await sleep(kWatchSeconds * 1000 - (watchStart - started));
  await churner;
  const watched = (Date.now() - watchStart) / 1000;
  const fastRates = fast.map((viewer, i) => (viewer.pictures - countsAtStart[i]) / watched);
  const slowRate = (slow.pictures - slowAtStart) / watched;
  console.log(`watched ${watched.toFixed(1)} s; fast viewers ${Math.min(...fastRates).toFixed(1)}..` +
              `${Math.max(...fastRates).toFixed(1)} pictures/s; slow viewer ${slowRate.toFixed(2)}/s; ${churns} comings and goings`);

  // The unit streams 25 screens a second; on a loaded machine a fast viewer still gets
  // most of them.
  check(Math.min(...fastRates) >= 10, 'every fast viewer gets most screens');
  check(slowRate <= 1000 / kSlowAckMs + 0.5, 'the slow viewer gets at most one picture a time it takes to draw one');
  check(slowRate >= 0.3, 'the slow viewer still gets pictures');
  check([...fast, slow].every((viewer) => viewer.mostUnacknowledged === 1),
        'no viewer ever has a second picture before it acknowledged the first');
  check([...fast, slow].every((viewer) => viewer.decodeErrors === 0), 'every picture reads on the picture the viewer holds');
  check(fast.every((viewer) => !viewer.closed) && !slow.closed, 'no viewer was dropped');

  // The desk's own frame rate, as the pages are told it, while all this goes on.
  const rates = fast[0].states.map((state) => state.fps).filter((fps) => typeof fps === 'number');
  const lastRates = rates.slice(-3);
  console.log(`the desk's frame rates told: ${rates.join(', ')}`);
  check(lastRates.length > 0 && lastRates.every((fps) => fps >= 20), 'the desk keeps its frame rate (25 a second) under the load');

  // The unit is unplugged (the script's time counts from when the unit came up, a little
  // after the start): once no picture has come for a while, every viewer, the slow one
  // after its last acknowledgement, ends on the desk's last picture.
  const stillSince = Date.now();
  while (Date.now() - fast[0].lastAt < 1500) {
    if (Date.now() - stillSince > 30000) fail('the pictures did not stop when the unit was unplugged');
    if (process.env.QX4470_BROWSER_VERBOSE) console.log(`pictures ${fast[0].pictures} last ${Date.now() - fast[0].lastAt} ms ago`);
    await sleep(100);
  }
  await sleep(2 * kSlowAckMs + 500);
  const differing = (viewer) => viewer.picture.reduce((count, value, i) => count + (value !== fast[0].picture[i]), 0);
  const apart = [...fast, slow].map(differing);
  const same = apart.every((count) => count === 0);
  if (!same) console.log(`pixels apart from the first viewer's: ${apart.join(', ')} (the last is the slow viewer)`);
  check(same, 'once the picture stands still every viewer, slow or fast, holds the same picture');
  check(fast[0].picture.some((value) => value !== 0), 'that picture is the unit\'s screen, not an empty one');

  for (const viewer of [...fast, slow, extra]) viewer.close();
} catch (error) {
  if (!process.exitCode) console.error(`FAILED: ${error.message}`);
  process.exitCode = 1;
} finally {
  await desk.stop();
  clearTimeout(guard);
}
