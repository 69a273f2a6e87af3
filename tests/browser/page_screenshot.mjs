// Takes the documentation screenshot of the live view's page: the program on the simulated
// unit sharing with key presses allowed, the control link's page in headless chromium at
// 1:1 with the instrument's keys around the picture.
//
//   QX4470_PROGRAM=build/src/qx4470 node tests/browser/page_screenshot.mjs docs/share-page.png

import { Desk, freePort, launchBrowser, sleep } from './support.mjs';

const out = process.argv[2];
if (!out) {
  console.error('usage: node page_screenshot.mjs OUT.png');
  process.exit(2);
}
const port = await freePort();
const desk = await Desk.start(['--demo', '--share', `127.0.0.1:${port}`, '--share-control']);
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 370, deviceScaleFactor: 1 });
  await page.goto(await desk.controlLink());
  await page.waitForFunction(() => document.getElementById('connection').className === 'live',
                             { timeout: 20000, polling: 100 });
  await page.click('button[data-scale="1"]');
  await sleep(2500);  // the frame rate shown settles
  await page.screenshot({ path: out });
  console.log(`wrote ${out}`);
} finally {
  await browser.close();
  await desk.stop();
}
