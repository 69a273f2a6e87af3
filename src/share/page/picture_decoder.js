// Picture messages as the server sends them for now: a four-byte sequence number
// (little-endian), a zero byte, then the whole picture, one colour index a pixel.
export const WIDTH = 320, HEIGHT = 234;

export function decodePicture(message, picture) {
  const bytes = new Uint8Array(message);
  if (bytes.length !== 5 + WIDTH * HEIGHT || bytes[4] !== 0) throw new Error('malformed picture message');
  const sequence = (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24) >>> 0;
  const pixels = bytes.subarray(5);
  for (let i = 0; i < pixels.length; ++i) if (pixels[i] > 15) throw new Error('colour index out of range');
  picture.set(pixels);
  return {sequence, full: true};
}
