// Compares the pixels of two PNGs (8-bit RGB or RGBA, not interlaced): prints the size,
// the number of differing pixels and the largest difference of a channel; exits 1 when
// the pictures differ.
//   node scripts/png-diff.mjs A.png B.png
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

function decode(file) {
  const buf = readFileSync(file);
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  while (at < buf.length) {
    const len = buf.readUInt32BE(at);
    const type = buf.toString('latin1', at + 4, at + 8);
    const data = buf.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0 || (data[9] !== 2 && data[9] !== 6)) throw new Error(`${file}: only 8-bit RGB/RGBA, not interlaced`);
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') idat.push(data);
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const px = new Uint8Array(width * height * 4);
  const prev = new Uint8Array(stride);
  const cur = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? cur[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let p = 0;
      if (f === 1) p = a;
      else if (f === 2) p = b;
      else if (f === 3) p = (a + b) >> 1;
      else if (f === 4) {
        const q = a + b - c;
        const pa = Math.abs(q - a);
        const pb = Math.abs(q - b);
        const pc = Math.abs(q - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      cur[i] = (line[i] + p) & 255;
    }
    for (let x = 0; x < width; x++) {
      for (let k = 0; k < 4; k++) px[(y * width + x) * 4 + k] = k < channels ? cur[x * channels + k] : 255;
    }
    prev.set(cur);
  }
  return { width, height, px };
}

const [a, b] = [decode(process.argv[2]), decode(process.argv[3])];
if (a.width !== b.width || a.height !== b.height) {
  console.log(`size differs: ${a.width}×${a.height} vs ${b.width}×${b.height}`);
  process.exit(1);
}
let differing = 0;
let maxDelta = 0;
for (let i = 0; i < a.px.length; i += 4) {
  let d = 0;
  for (let k = 0; k < 4; k++) d = Math.max(d, Math.abs(a.px[i + k] - b.px[i + k]));
  if (d) differing++;
  maxDelta = Math.max(maxDelta, d);
}
console.log(JSON.stringify({ size: `${a.width}×${a.height}`, differingPixels: differing, maxChannelDelta: maxDelta }));
process.exit(differing ? 1 : 0);
