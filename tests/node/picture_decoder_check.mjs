// Runs the page's picture decoder on messages the desk's encoder wrote (cases.json in the
// folder given, with the pictures before and after each message) and says, one line a
// case, "ok NAME" or "FAIL NAME: why". Exits 1 when any case failed.
//
//   node picture_decoder_check.mjs DECODER.js FOLDER

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [decoderPath, folder] = process.argv.slice(2);
const { decodePicture, WIDTH, HEIGHT } = await import(pathToFileURL(decoderPath).href);
const manifest = JSON.parse(readFileSync(join(folder, 'cases.json'), 'utf8'));

const read = (name) => new Uint8Array(readFileSync(join(folder, name)));
// A message as the page gets it from a WebSocket: an ArrayBuffer of its own.
const messageOf = (name) => {
  const bytes = read(name);
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
};
const samePicture = (a, b) => a.length === b.length && a.every((value, i) => value === b[i]);

let failures = 0;
const fail = (name, why) => {
  ++failures;
  console.log(`FAIL ${name}: ${why}`);
};

if (WIDTH !== manifest.width || HEIGHT !== manifest.height)
  fail('size', `the decoder says ${WIDTH} x ${HEIGHT}, the desk ${manifest.width} x ${manifest.height}`);

let picture = new Uint8Array(WIDTH * HEIGHT);
for (const c of manifest.cases) {
  if (c.before) picture = read(c.before);  // else the picture the case before left
  const expected = read(c.after);
  try {
    const result = decodePicture(messageOf(c.message), picture);
    if (c.malformed) fail(c.name, 'a malformed message was taken');
    else if (result.sequence !== c.sequence || result.full !== c.full)
      fail(c.name, `read sequence ${result.sequence} full ${result.full}`);
    else if (!samePicture(picture, expected)) fail(c.name, 'the picture differs');
    else console.log(`ok ${c.name}`);
  } catch (error) {
    if (!c.malformed) fail(c.name, `threw ${error.message}`);
    else if (!(error instanceof Error)) fail(c.name, 'threw something that is no Error');
    else if (!samePicture(picture, expected)) fail(c.name, 'a refused message changed the picture');
    else console.log(`ok ${c.name}`);
  }
}
process.exit(failures ? 1 : 0);
