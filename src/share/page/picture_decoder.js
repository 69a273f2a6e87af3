// The live view's picture messages, read into the picture the page keeps between them.
// The form is the desk's own (docs/share-wire.md): a five-byte header (kind, sequence)
// and runs of "skip so many unchanged bytes, then so many bytes of changes", where a byte
// of changes holds the XOR of two pixels' colour indices, high nibble left.

export const WIDTH = 320, HEIGHT = 234;

const PACKED_BYTES = (WIDTH * HEIGHT) / 2;
const HEADER_BYTES = 5;
const FULL = 1, CHANGES = 2;
// A count is at most three bytes of seven bits: the picture has 37440 bytes.
const LONGEST_COUNT = 3;

function bytesOf(message) {
  if (message instanceof ArrayBuffer) return new Uint8Array(message);
  if (ArrayBuffer.isView(message)) return new Uint8Array(message.buffer, message.byteOffset, message.byteLength);
  throw new Error('a picture message must be binary');
}

// Calls apply(offset, at, count) for each run of changes: `count` bytes at `at` of
// `bytes` go to the picture's packed byte `offset`. Throws at the first thing the desk
// does not write, before the caller has changed anything.
function walkChanges(bytes, apply) {
  let at = HEADER_BYTES;
  const readCount = () => {
    let value = 0;
    for (let i = 0; i < LONGEST_COUNT; ++i) {
      if (at === bytes.length) throw new Error('picture message cut short');
      const byte = bytes[at++];
      value |= (byte & 0x7f) << (7 * i);
      if ((byte & 0x80) === 0) return value;
    }
    throw new Error('picture message has a count too long');
  };
  let offset = 0;
  while (at < bytes.length) {
    const skip = readCount();
    const count = readCount();
    if (count === 0) throw new Error('picture message has an empty run');
    if (skip > PACKED_BYTES - offset || count > PACKED_BYTES - offset - skip)
      throw new Error('picture message runs past the picture');
    if (count > bytes.length - at) throw new Error('picture message cut short');
    offset += skip;
    apply(offset, at, count);
    offset += count;
    at += count;
  }
}

// Applies one binary picture message to `picture` (Uint8Array(WIDTH * HEIGHT), colour
// indices 0..15, kept by the page between messages). Returns {sequence, full}. Throws an
// Error on a malformed message, leaving `picture` unchanged (the page then asks for a
// resync).
export function decodePicture(message, picture) {
  if (!(picture instanceof Uint8Array) || picture.length !== WIDTH * HEIGHT)
    throw new Error('the picture must be a Uint8Array of ' + WIDTH * HEIGHT);
  const bytes = bytesOf(message);
  if (bytes.length < HEADER_BYTES) throw new Error('picture message cut short');
  const kind = bytes[0];
  if (kind !== FULL && kind !== CHANGES) throw new Error('picture message of unknown kind ' + kind);
  walkChanges(bytes, () => {});
  if (kind === FULL) picture.fill(0);
  walkChanges(bytes, (offset, at, count) => {
    let pixel = 2 * offset;
    for (const end = at + count; at < end; ++at) {
      const byte = bytes[at];
      picture[pixel++] ^= byte >> 4;
      picture[pixel++] ^= byte & 0x0f;
    }
  });
  const sequence = (bytes[1] | (bytes[2] << 8) | (bytes[3] << 16) | (bytes[4] << 24)) >>> 0;
  return { sequence, full: kind === FULL };
}
