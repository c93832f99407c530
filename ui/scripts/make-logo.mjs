// Draws the Keldrin mark and writes it as the page logo (PNG) and the program icon (ICO).
//
//   node scripts/make-logo.mjs
//
// The mark: a navy tile holding an isometric box whose lid floats off (something is being taken
// out), a tapered sweep curving around the box, and a small sparkle for "clean". Every shape is
// described in unit coordinates and sampled on a sub-pixel grid at each target size, so small
// icon sizes are drawn, not shrunk, and all edges are antialiased. No dependencies: PNG is encoded
// with node:zlib, ICO is assembled by hand. The output is deterministic.

import { deflateSync } from 'node:zlib';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const pngPath = resolve(uiDir, 'src/assets/keldrin.png');
const icoPath = resolve(uiDir, '../src/app/keldrin.ico');

const ICON_SIZES = [16, 24, 32, 48, 64, 256];

// ---- colours --------------------------------------------------------------------------------

const hex = (h, a = 1) => ({
  r: parseInt(h.slice(1, 3), 16) / 255,
  g: parseInt(h.slice(3, 5), 16) / 255,
  b: parseInt(h.slice(5, 7), 16) / 255,
  a,
});
const mix = (c1, c2, t) => ({
  r: c1.r + (c2.r - c1.r) * t,
  g: c1.g + (c2.g - c1.g) * t,
  b: c1.b + (c2.b - c1.b) * t,
  a: c1.a + (c2.a - c1.a) * t,
});

const NAVY = hex('#0A1626');
const NAVY_LIGHT = hex('#13284a');
const EDGE = hex('#2a4a6f');
const CYAN = hex('#22D3EE');
const CYAN_LIGHT = hex('#A5F3FC');
const CYAN_MID = hex('#17A9C4');
const CYAN_DARK = hex('#0E7490');

// ---- geometry -------------------------------------------------------------------------------

function insidePolygon(x, y, pts) {
  let inside = false;
  for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) {
    const [xi, yi] = pts[i];
    const [xj, yj] = pts[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

function insideRoundedRect(x, y, x0, y0, x1, y1, radius) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  const cx = Math.min(Math.max(x, x0 + radius), x1 - radius);
  const cy = Math.min(Math.max(y, y0 + radius), y1 - radius);
  return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius;
}

function distanceToSegment(x, y, [ax, ay], [bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(x - ax - t * dx, y - ay - t * dy);
}

// Isometric box, centre (cx, cy), edge length s.
const cx = 0.5;
const cy = 0.56;
const s = 0.23;
const k = Math.cos(Math.PI / 6) * s;
const C = [cx, cy];
const UL = [cx - k, cy - s / 2];
const UR = [cx + k, cy - s / 2];
const LL = [cx - k, cy + s / 2];
const LR = [cx + k, cy + s / 2];
const B = [cx, cy + s];
const T = [cx, cy - s];
const LID_LIFT = 0.085;
const lift = ([x, y]) => [x, y - LID_LIFT];

const leftFace = [UL, C, B, LL];
const rightFace = [C, UR, LR, B];
const lid = [T, UR, C, UL].map(lift);
const seams = [
  [C, B],
  [UL, C],
  [C, UR],
];
const SEAM_HALF_WIDTH = 0.011;

// The sweep: a ring segment around the box that thickens from a hairline tail (lower left) to a
// round head (upper right). Angles are screen angles (y grows downwards).
const SWEEP = {
  cx: 0.5,
  cy: 0.53,
  radius: 0.355,
  from: (160 * Math.PI) / 180,
  to: (-35 * Math.PI) / 180,
  maxHalfWidth: 0.04,
};

function sweepAlphaAt(x, y) {
  const { cx: ox, cy: oy, radius, from, to, maxHalfWidth } = SWEEP;
  const dx = x - ox;
  const dy = y - oy;
  let angle = Math.atan2(dy, dx);
  // Parameter t runs 0 (tail) .. 1 (head) as the angle falls from `from` to `to`.
  let t = (from - angle) / (from - to);
  if (t < 0) t += (2 * Math.PI) / (from - to);
  const dist = Math.hypot(dx, dy);
  if (t >= 0 && t <= 1) {
    const half = maxHalfWidth * Math.pow(t, 0.7);
    if (Math.abs(dist - radius) <= half) return 0.35 + 0.65 * t;
  }
  // Round head.
  const hx = ox + radius * Math.cos(to);
  const hy = oy + radius * Math.sin(to);
  return Math.hypot(x - hx, y - hy) <= maxHalfWidth ? 1 : 0;
}

// Four-pointed sparkle: |dx|^p + |dy|^p <= r^p with p < 1 gives concave sides.
function insideSparkle(x, y, sx, sy, r) {
  const p = 0.5;
  return Math.abs(x - sx) ** p + Math.abs(y - sy) ** p <= r ** p;
}

// Colour of the mark at one point, or null where it is transparent. Layers are painted bottom-up.
function layers(x, y) {
  const out = [];
  if (insideRoundedRect(x, y, 0.03, 0.03, 0.97, 0.97, 0.2)) {
    const edge = !insideRoundedRect(x, y, 0.045, 0.045, 0.955, 0.955, 0.185);
    out.push(edge ? EDGE : mix(NAVY_LIGHT, NAVY, Math.min(1, Math.max(0, (y - 0.03) / 0.94))));
  }
  const sweep = sweepAlphaAt(x, y);
  if (sweep > 0) out.push({ ...CYAN, a: sweep });
  if (insidePolygon(x, y, leftFace)) out.push(CYAN_MID);
  if (insidePolygon(x, y, rightFace)) out.push(CYAN_DARK);
  if (insidePolygon(x, y, leftFace) || insidePolygon(x, y, rightFace)) {
    if (seams.some(([a, b]) => distanceToSegment(x, y, a, b) <= SEAM_HALF_WIDTH)) out.push(NAVY);
  }
  if (insidePolygon(x, y, lid)) out.push(CYAN);
  if (insideSparkle(x, y, 0.255, 0.26, 0.085)) out.push(CYAN_LIGHT);
  if (insideSparkle(x, y, 0.775, 0.235, 0.04)) out.push({ ...CYAN_LIGHT, a: 0.8 });
  return out;
}

// Renders the mark at size × size with grid × grid samples per pixel. Returns straight RGBA bytes.
function render(size, grid = 8) {
  const pixels = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (let sy = 0; sy < grid; sy++) {
        for (let sx = 0; sx < grid; sx++) {
          const x = (px + (sx + 0.5) / grid) / size;
          const y = (py + (sy + 0.5) / grid) / size;
          // Premultiplied "over" compositing per sample keeps overlapping edges exact.
          let sr = 0;
          let sg = 0;
          let sb = 0;
          let sa = 0;
          for (const c of layers(x, y)) {
            sr = c.r * c.a + sr * (1 - c.a);
            sg = c.g * c.a + sg * (1 - c.a);
            sb = c.b * c.a + sb * (1 - c.a);
            sa = c.a + sa * (1 - c.a);
          }
          r += sr;
          g += sg;
          b += sb;
          a += sa;
        }
      }
      const n = grid * grid;
      const o = (py * size + px) * 4;
      const alpha = a / n;
      pixels[o] = alpha > 0 ? Math.round((r / n / alpha) * 255) : 0;
      pixels[o + 1] = alpha > 0 ? Math.round((g / n / alpha) * 255) : 0;
      pixels[o + 2] = alpha > 0 ? Math.round((b / n / alpha) * 255) : 0;
      pixels[o + 3] = Math.round(alpha * 255);
    }
  }
  return pixels;
}

// ---- PNG ------------------------------------------------------------------------------------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let i = 0; i < 8; i++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function encodePng(size, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bits per channel
  header[9] = 6; // colour type: RGBA
  const stride = size * 4;
  const raw = Buffer.alloc((stride + 1) * size);
  for (let y = 0; y < size; y++) {
    // Filter 1 (Sub): the flat tile compresses far better as differences.
    const row = y * (stride + 1);
    raw[row] = 1;
    for (let i = 0; i < stride; i++) {
      const left = i >= 4 ? rgba[y * stride + i - 4] : 0;
      raw[row + 1 + i] = (rgba[y * stride + i] - left) & 0xff;
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(raw, { level: 9 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---- ICO ------------------------------------------------------------------------------------

// A 32-bit DIB entry: BITMAPINFOHEADER with doubled height, BGRA rows bottom-up, then the 1-bit
// AND mask (set where fully transparent) with rows padded to 32 bits.
function encodeDib(size, rgba) {
  const info = Buffer.alloc(40);
  const maskStride = Math.ceil(size / 32) * 4;
  const xorBytes = size * size * 4;
  const andBytes = maskStride * size;
  info.writeUInt32LE(40, 0);
  info.writeInt32LE(size, 4);
  info.writeInt32LE(size * 2, 8);
  info.writeUInt16LE(1, 12); // planes
  info.writeUInt16LE(32, 14); // bits per pixel
  info.writeUInt32LE(0, 16); // BI_RGB
  info.writeUInt32LE(xorBytes + andBytes, 20);
  const xor = Buffer.alloc(xorBytes);
  const and = Buffer.alloc(andBytes);
  for (let y = 0; y < size; y++) {
    const row = size - 1 - y;
    for (let x = 0; x < size; x++) {
      const src = (y * size + x) * 4;
      const dst = (row * size + x) * 4;
      xor[dst] = rgba[src + 2];
      xor[dst + 1] = rgba[src + 1];
      xor[dst + 2] = rgba[src];
      xor[dst + 3] = rgba[src + 3];
      if (rgba[src + 3] === 0) and[row * maskStride + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return Buffer.concat([info, xor, and]);
}

function encodeIco(images) {
  const dir = Buffer.alloc(6 + 16 * images.length);
  dir.writeUInt16LE(0, 0);
  dir.writeUInt16LE(1, 2); // icon
  dir.writeUInt16LE(images.length, 4);
  let offset = dir.length;
  images.forEach(({ size, data }, i) => {
    const e = 6 + 16 * i;
    dir[e] = size >= 256 ? 0 : size; // 0 means 256
    dir[e + 1] = size >= 256 ? 0 : size;
    dir[e + 2] = 0; // no palette
    dir[e + 3] = 0;
    dir.writeUInt16LE(1, e + 4); // planes
    dir.writeUInt16LE(32, e + 6); // bits per pixel
    dir.writeUInt32LE(data.length, e + 8);
    dir.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([dir, ...images.map((image) => image.data)]);
}

// ---- main -----------------------------------------------------------------------------------

const logo = encodePng(256, render(256));
mkdirSync(dirname(pngPath), { recursive: true });
writeFileSync(pngPath, logo);

const icon = encodeIco(
  ICON_SIZES.map((size) => ({
    size,
    // The 256 px image goes in as PNG (Vista and later read it; it is far smaller than a DIB).
    data: size === 256 ? logo : encodeDib(size, render(size, 16)),
  })),
);
mkdirSync(dirname(icoPath), { recursive: true });
writeFileSync(icoPath, icon);

console.log(`wrote ${pngPath} (${logo.length} bytes) and ${icoPath} (${icon.length} bytes)`);
