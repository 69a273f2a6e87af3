// The HTML report in a real browser (the system's chromium, headless): the report tool
// run on a journal the store wrote (report_sample), the page opened from its file. The
// page must stand alone and show the journal as it is:
// - it fetches nothing but itself, runs no script, and its style takes effect under its
//   own content security policy;
// - each picture, read back through a canvas, is the entry's picture pixel for pixel;
//   one shown at 2:1 is drawn with every pixel a sharp 2 x 2 square;
// - every note is there as text (the one that holds markup too), the removed entry's not.

import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { check, comparePictures, fail, launchBrowser, picture, requiredEnvironment, scratchFolder } from './support.mjs';
import { reduced, differingPixels } from './png.mjs';

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'utf8', env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
  if (result.status !== 0) fail(`${program} ${args.join(' ')} failed (${result.status}): ${result.stderr}`);
}

const sample = requiredEnvironment('QX4470_REPORT_SAMPLE');
const tool = requiredEnvironment('QX4470_REPORT_TOOL');
const folder = scratchFolder();
run(sample, [folder]);
const html = join(folder, 'report.html');
run(tool, [join(folder, 'sample.qxj'), html]);
const expected = JSON.parse(readFileSync(join(folder, 'expected.json'), 'utf8'));

const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  const url = pathToFileURL(html).href;
  const fetched = [];
  page.on('request', (request) => {
    if (!request.url().startsWith('data:')) fetched.push(request.url());
  });
  await page.goto(url, { waitUntil: 'load' });
  check(fetched.length === 1 && fetched[0] === url, `the page fetched nothing but itself (${fetched.join(', ')})`);

  const look = await page.evaluate(() => ({
    scripts: document.scripts.length,
    font: getComputedStyle(document.body).fontFamily,
    text: document.body.innerText,
    pictures: [...document.images].map((img) => {
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      canvas.getContext('2d').drawImage(img, 0, 0);
      return { png: canvas.toDataURL('image/png'), width: img.width, height: img.height,
               naturalWidth: img.naturalWidth, naturalHeight: img.naturalHeight,
               rendering: getComputedStyle(img).imageRendering };
    }),
  }));
  check(look.scripts === 0, 'the page holds no script');
  check(look.font.includes('sans-serif'), `its style takes effect under its own policy (font ${look.font})`);

  check(look.pictures.length === expected.entries.length,
        `one picture for each entry shown (${look.pictures.length} of ${expected.entries.length})`);
  for (const [i, entry] of expected.entries.entries()) {
    const shown = look.pictures[i];
    const file = join(folder, entry.picture);
    const difference = comparePictures(file, shown.png);
    check(difference.differing === 0,
          `entry ${entry.number}: the picture read back is the entry's pixel for pixel (${difference.differing} differ ` +
          `${difference.where})`);
    check(shown.width === shown.naturalWidth * entry.scale && shown.height === shown.naturalHeight * entry.scale,
          `entry ${entry.number}: shown at ${entry.scale}:1 (${shown.width} x ${shown.height})`);
    if (entry.scale === 2) check(shown.rendering === 'pixelated', `entry ${entry.number}: drawn pixelated`);
    check(look.text.includes(entry.note), `entry ${entry.number}: its note is there as text`);
  }
  check(!look.text.includes(expected.removedNote), "the removed entry's note is not shown");

  // On the screen: the first picture at 2:1 is its picture with every pixel a 2 x 2 square.
  const index = expected.entries.findIndex((entry) => entry.scale === 2);
  const element = (await page.$$('img'))[index];
  await element.scrollIntoView();
  const onScreen = picture(await element.screenshot({ type: 'png' }));
  const small = reduced(onScreen, 2);
  check(small !== null, 'the picture at 2:1 is drawn in sharp 2 x 2 squares');
  const difference = differingPixels(picture(join(folder, expected.entries[index].picture)), small);
  check(difference.differing === 0, `and they are the entry's pixels (${difference.differing} differ ${difference.where})`);
} finally {
  await browser.close();
}
