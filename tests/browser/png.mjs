// Reading PNG pictures into plain RGB pixels in Node, so that the browser tests compare
// pictures byte by byte without a page: the desk's screens drawn by qx4470-render, the
// page's canvas read back, a screenshot of it. Only what those write is read (8 bits a
// sample: grey, RGB, palette, grey with alpha, RGBA; not interlaced); anything else is a
// plain error.

import { inflateSync } from 'node:zlib';

const kSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const kChannels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

// { width, height, rgb: Uint8Array of width * height * 3 }
export function decodePng(input) {
  const png = Buffer.from(input);
  if (png.length < 8 || !png.subarray(0, 8).equals(kSignature)) throw new Error('not a PNG');
  let header = null;
  let palette = null;
  const data = [];
  for (let at = 8; at + 8 <= png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (body.length !== length) throw new Error('PNG cut short');
    if (type === 'IHDR') header = readHeader(body);
    else if (type === 'PLTE') palette = body;
    else if (type === 'IDAT') data.push(body);
    else if (type === 'IEND') break;
    at += 12 + length;
  }
  if (!header) throw new Error('PNG without a header');
  if (header.colourType === 3 && !palette) throw new Error('palette PNG without a palette');
  const samples = unfilter(inflateSync(Buffer.concat(data)), header);
  return { width: header.width, height: header.height, rgb: toRgb(samples, header, palette) };
}

function readHeader(body) {
  const header = {
    width: body.readUInt32BE(0),
    height: body.readUInt32BE(4),
    bitDepth: body[8],
    colourType: body[9],
    interlaced: body[12] !== 0,
  };
  if (header.bitDepth !== 8 || !(header.colourType in kChannels) || header.interlaced)
    throw new Error(`PNG kind not read here (depth ${header.bitDepth}, colour type ${header.colourType}, ` +
                    `interlaced ${header.interlaced})`);
  header.channels = kChannels[header.colourType];
  return header;
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

function unfilter(raw, { width, height, channels }) {
  const stride = width * channels;
  if (raw.length < height * (stride + 1)) throw new Error('PNG data cut short');
  const out = new Uint8Array(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = y * stride;
    const above = row - stride;
    const left = (x) => (x >= channels ? out[row + x - channels] : 0);
    const up = (x) => (y > 0 ? out[above + x] : 0);
    const upLeft = (x) => (y > 0 && x >= channels ? out[above + x - channels] : 0);
    switch (filter) {
      case 0: out.set(line, row); break;
      case 1: for (let x = 0; x < stride; ++x) out[row + x] = (line[x] + left(x)) & 0xff; break;
      case 2: for (let x = 0; x < stride; ++x) out[row + x] = (line[x] + up(x)) & 0xff; break;
      case 3: for (let x = 0; x < stride; ++x) out[row + x] = (line[x] + ((left(x) + up(x)) >> 1)) & 0xff; break;
      case 4: for (let x = 0; x < stride; ++x) out[row + x] = (line[x] + paeth(left(x), up(x), upLeft(x))) & 0xff; break;
      default: throw new Error(`PNG line filter ${filter} unknown`);
    }
  }
  return out;
}

function toRgb(samples, { width, height, colourType, channels }, palette) {
  const rgb = new Uint8Array(width * height * 3);
  for (let i = 0; i < width * height; ++i) {
    const s = i * channels;
    if (colourType === 3) {
      rgb.set(palette.subarray(samples[s] * 3, samples[s] * 3 + 3), i * 3);
    } else if (colourType === 0 || colourType === 4) {
      rgb.fill(samples[s], i * 3, i * 3 + 3);
    } else {
      rgb[i * 3] = samples[s];
      rgb[i * 3 + 1] = samples[s + 1];
      rgb[i * 3 + 2] = samples[s + 2];
    }
  }
  return rgb;
}

// `picture` drawn `factor` times its size, each pixel a factor x factor square.
export function enlarged(picture, factor) {
  if (factor === 1) return picture;
  const width = picture.width * factor;
  const height = picture.height * factor;
  const rgb = new Uint8Array(width * height * 3);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const from = (Math.floor(y / factor) * picture.width + Math.floor(x / factor)) * 3;
      rgb.set(picture.rgb.subarray(from, from + 3), (y * width + x) * 3);
    }
  return { width, height, rgb };
}

// The picture that `picture` is `factor` times the size of, when each of its
// factor x factor squares is one colour; null when one is not (a blurred or shifted
// enlargement).
export function reduced(picture, factor) {
  if (factor === 1) return picture;
  if (picture.width % factor || picture.height % factor) return null;
  const width = picture.width / factor;
  const height = picture.height / factor;
  const small = { width, height, rgb: new Uint8Array(width * height * 3) };
  for (let y = 0; y < small.height; ++y)
    for (let x = 0; x < small.width; ++x) {
      const corner = ((y * factor) * picture.width + x * factor) * 3;
      small.rgb.set(picture.rgb.subarray(corner, corner + 3), (y * small.width + x) * 3);
    }
  const sharp = differingPixels(enlarged(small, factor), picture).differing === 0;
  return sharp ? small : null;
}

// How many pixels of `a` and `b` differ, and where the first one is.
export function differingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height)
    return { differing: -1, where: `sizes ${a.width} x ${a.height} and ${b.width} x ${b.height}` };
  let differing = 0;
  let where = '';
  for (let i = 0; i < a.rgb.length; i += 3) {
    if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) {
      if (!differing) where = `(${(i / 3) % a.width}, ${Math.floor(i / 3 / a.width)})`;
      ++differing;
    }
  }
  return { differing, where };
}
