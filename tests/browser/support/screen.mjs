// Pictures of the X display: the whole screen through `xwd` (x11-apps), read into RGB pixels and
// saved as PNG for a person to look at.
import { execFile } from "node:child_process";
import { writeFileSync } from "node:fs";
import { promisify } from "node:util";
import { deflateSync } from "node:zlib";

const run = promisify(execFile);

/** Reads an XWD dump (X Window Dump, version 7, ZPixmap of 24 or 32 bits a pixel). */
export function parseXwd(buffer) {
  const field = (i) => buffer.readUInt32BE(i * 4);
  const headerSize = field(0);
  if (field(1) !== 7 || field(2) !== 2) throw new Error("not an XWD version 7 ZPixmap dump");
  const width = field(4);
  const height = field(5);
  const littleEndian = field(7) === 0;
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const masks = [field(14), field(15), field(16)];
  const colours = field(19);
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`unsupported ${bitsPerPixel} bits a pixel`);
  const shifts = masks.map((m) => Math.log2(m & -m));
  const data = buffer.subarray(headerSize + colours * 12);
  const rgb = Buffer.alloc(width * height * 3);
  const step = bitsPerPixel / 8;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = y * bytesPerLine + x * step;
      const value = littleEndian ? data.readUIntLE(at, step) : data.readUIntBE(at, step);
      for (let c = 0; c < 3; c++) rgb[(y * width + x) * 3 + c] = (value & masks[c]) >>> shifts[c];
    }
  }
  return { width, height, rgb };
}

/** The whole screen of the display in DISPLAY. */
export async function captureScreen() {
  const { stdout } = await run("xwd", ["-root", "-silent"], {
    encoding: "buffer",
    maxBuffer: 64 << 20,
  });
  return parseXwd(stdout);
}

export function pixel(image, x, y) {
  const at = (y * image.width + x) * 3;
  return [image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]];
}

/** The colours of the rectangle's pixels, row by row. */
export function pixelsIn(image, { x, y, width, height }) {
  const out = [];
  for (let row = y; row < y + height; row++) for (let col = x; col < x + width; col++) out.push(pixel(image, col, row));
  return out;
}

/** How many pixels of the rectangle differ from `colour` (a blank window has none). */
export function pixelsOtherThan(image, colour, { x, y, width, height }) {
  let count = 0;
  for (let row = y; row < y + height; row++) {
    for (let col = x; col < x + width; col++) {
      const [r, g, b] = pixel(image, col, row);
      if (r !== colour[0] || g !== colour[1] || b !== colour[2]) count++;
    }
  }
  return count;
}

const kCrcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = kCrcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, body) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(body.length);
  const typed = Buffer.concat([Buffer.from(type, "latin1"), body]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typed));
  return Buffer.concat([length, typed, crc]);
}

/** Saves the image as an 8-bit RGB PNG. */
export function writePng(path, { width, height, rgb }) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, truecolour, deflate, no filter choice, no interlace
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) rgb.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  writeFileSync(
    path,
    Buffer.concat([signature, chunk("IHDR", header), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]),
  );
}
