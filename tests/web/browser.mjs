// Browser test of the playground: Debian's chromium, driven by puppeteer-core, loads the
// built site from a server on 127.0.0.1 and must give the native tool's bytes for chains
// set through the address and through the chain editor; the result must be on screen,
// and bad chains must show an error.
//
//   node tests/web/browser.mjs SITE_DIR NATIVE_TOOL      (SITE_DIR: build-web/web)
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { closeSync, existsSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync, inflateSync } from 'node:zlib';
import { launchChromium, serve, settled } from './harness.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const [site, tool] = process.argv.slice(2).map((p) => resolve(p));
if (!site || !tool || !existsSync(join(site, 'index.html')) || !existsSync(tool)) {
  console.error('usage: node tests/web/browser.mjs SITE_DIR NATIVE_TOOL (both built)');
  process.exit(2);
}

// ---- what the native tool gives -------------------------------------------

function nativeOutput(words, input = 'samples/coffee.bmp') {
  const fd = openSync(join(root, input), 'r');
  try {
    const run = spawnSync(tool, words, { cwd: root, stdio: [fd, 'pipe', 'pipe'], maxBuffer: 1 << 28 });
    if (run.status !== 0) throw new Error(`native ${words.join(' ')}: ${run.stderr}`);
    return run.stdout;
  } finally {
    closeSync(fd);
  }
}
const nativeHash = (words, input) => createHash('sha256').update(nativeOutput(words, input)).digest('hex');

// ---- the server and the browser ------------------------------------------

// A BMP header that claims 100000 x 100000 pixels: the library must refuse it in words.
function hugeBmp() {
  const header = Buffer.alloc(54);
  header.write('BM', 0);
  header.writeUInt32LE(54, 10);
  header.writeUInt32LE(40, 14);
  header.writeInt32LE(100000, 18);
  header.writeInt32LE(100000, 22);
  header.writeUInt16LE(1, 26);
  header.writeUInt16LE(24, 28);
  return header;
}

const server = await serve(site, { '/huge.bmp': hugeBmp(), '/fixtures/': (name) => join(root, 'tests/golden', name) });
const origin = server.origin;
const browser = await launchChromium();
const page = await browser.newPage();
await page.setViewport({ width: 1280, height: 1000 });
const pageErrors = [];
page.on('pageerror', (e) => pageErrors.push(e.message));

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

const settledPage = () => settled(page);

async function open(query) {
  await page.goto(`${origin}/index.html${query}`);
  return settledPage();
}

// A change in the editor schedules a run; wait until it has started, then for its end.
async function afterChange(action) {
  await page.evaluate(() => { document.body.dataset.state = 'changed'; });
  await action();
  await page.waitForFunction(() => document.body.dataset.state !== 'changed', { timeout: 10000 });
  return settledPage();
}

try {
  // Through the address: the bundled sample, or another picture by src.
  const addressCases = [
    { chain: '' },
    { chain: '-blur 3 -edgeDetect 100' },
    { chain: '-sampling 1 -size 333 200' },
    { chain: '-brightness -0.5 -crop 17 9 123 77' },
    { chain: '-thumbnail 160 160 -sharpen' },
    { chain: '-gamma 1.8 -sampling 2 -size 300 220 -sharpen -FloydSteinbergDither 2' },
    { chain: '-blur 3 -fun', src: 'top.bmp' },
    { chain: '-cover 200 150 -sampling 1 -rotate 12 -grayscale -flop' },
  ];
  for (const { chain, src } of addressCases) {
    const query = `?chain=${encodeURIComponent(chain)}` + (src ? `&src=fixtures/${src}` : '');
    const shown = await open(query);
    const words = chain.split(' ').filter(Boolean);
    const want = nativeHash(words, src ? `tests/golden/${src}` : undefined);
    check(shown.state === 'done' && shown.sha256 === want,
          `address "${chain}"${src ? ` on ${src}` : ''}: ${shown.sha256 || shown.error} (native ${want})`);
    check(shown.timings.length === words.filter((w) => /^-[A-Za-z]/.test(w)).length + 1, `address "${chain}": one timing a step`);
  }

  // Through the editor: add options by clicks, type their values, reorder, remove, and type a command line.
  await open('');
  await page.select('#add-option', '-blur');
  let shown = await afterChange(() => page.click('#add-button'));
  check(shown.chain === '-blur 3' && shown.sha256 === nativeHash(['-blur', '3']), `editor: added -blur 3 (${shown.chain})`);
  const typeValue = async (label, text) => {
    const input = await page.$(`#steps input[aria-label="${label}"]`);
    await input.click({ clickCount: 3 });
    await input.type(text);
  };
  shown = await afterChange(() => typeValue('-blur maskSize', '5'));
  check(shown.chain === '-blur 5' && shown.sha256 === nativeHash(['-blur', '5']), `editor: typed -blur 5 (${shown.chain})`);
  await page.select('#add-option', '-size');
  await page.click('#add-button');
  await typeValue('-size sx', '250');
  shown = await afterChange(() => typeValue('-size sy', '170'));
  check(shown.chain === '-blur 5 -size 250 170' && shown.sha256 === nativeHash(['-blur', '5', '-size', '250', '170']),
        `editor: two steps (${shown.chain})`);
  shown = await afterChange(() => page.click('#steps button[aria-label="Move step 2 up"]'));
  check(shown.chain === '-size 250 170 -blur 5' && shown.sha256 === nativeHash(['-size', '250', '170', '-blur', '5']),
        `editor: reordered (${shown.chain})`);
  check(shown.command === 'image -size 250 170 -blur 5 < coffee.bmp > result.bmp', `editor: command line "${shown.command}"`);
  shown = await afterChange(() => page.click('#steps button[aria-label="Remove step 1"]'));
  check(shown.chain === '-blur 5' && shown.sha256 === nativeHash(['-blur', '5']), `editor: removed a step (${shown.chain})`);
  shown = await afterChange(async () => {
    await page.click('#command-line', { clickCount: 3 });
    await page.type('#command-line', 'image -saturation 2.5 -shift 3.25 -7.5 < coffee.bmp > out.bmp');
    await page.keyboard.press('Enter');
  });
  check(shown.chain === '-saturation 2.5 -shift 3.25 -7.5' &&
        shown.sha256 === nativeHash(['-saturation', '2.5', '-shift', '3.25', '-7.5']),
        `editor: typed command line (${shown.chain})`);

  // The result is on the screen: a screenshot of its canvas is a picture, not one flat colour.
  const shot = decodePng(await (await page.$('#result')).screenshot({ type: 'png' }));
  const counts = new Map();
  for (let i = 0; i < shot.rgba.length; i += 4) {
    const key = shot.rgba.readUInt32BE(i);
    counts.set(key, (counts.get(key) || 0) + 1);
  }
  const commonest = Math.max(...counts.values());
  check(shot.width >= 300 && counts.size > 1000 && commonest < 0.2 * shot.width * shot.height,
        `screenshot of the result: ${shot.width} x ${shot.height}, ${counts.size} colours`);

  // Pictures opened by the file picker (a PNG, through the browser's decoder and img_from_rgba)
  // and by a drop (a BMP, through the library's reader); files added for -composite.
  const work = mkdtempSync(join(tmpdir(), 'image-web-test-'));
  try {
    const png = join(work, 'top.png');
    writeFileSync(png, pngFromBmp(nativeOutput([], 'tests/golden/top.bmp')));
    await page.goto(`${origin}/index.html?chain=`);
    await settledPage();
    shown = await afterChange(async () => (await page.$('#file-input')).uploadFile(png));
    check(shown.sha256 === nativeHash([], 'tests/golden/top.bmp'), `a PNG by the file picker: ${shown.sha256 || shown.error}`);
    const dropped = readFileSync(join(root, 'tests/golden/top.bmp')).toString('base64');
    await page.goto(`${origin}/index.html?chain=${encodeURIComponent('-blur 3')}`);
    await settledPage();
    shown = await afterChange(() => page.evaluate((base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'top.bmp', { type: 'image/bmp' }));
      document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, dropped));
    check(shown.sha256 === nativeHash(['-blur', '3'], 'tests/golden/top.bmp') && /top\.bmp/.test(shown.command),
          `a BMP dropped on the page: ${shown.sha256 || shown.error}`);
    await afterChange(async () => {
      await (await page.$('#extra-input')).uploadFile(join(root, 'tests/golden/mask.bmp'), join(root, 'tests/golden/top.bmp'));
    });
    shown = await afterChange(async () => {
      await page.click('#command-line', { clickCount: 3 });
      await page.type('#command-line', '-fun -composite mask.bmp top.bmp mask.bmp\n');
    });
    const files = ['tests/golden/mask.bmp', 'tests/golden/top.bmp', 'tests/golden/mask.bmp'];
    check(shown.sha256 === nativeHash(['-fun', '-composite', ...files], 'tests/golden/top.bmp'),
          `-composite with added files: ${shown.sha256 || shown.error}`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }

  // A chain that runs for minutes leaves the page responsive: Stop ends it, and the page
  // goes on with a new engine.
  await page.goto(`${origin}/index.html?chain=${encodeURIComponent('-blur 1000')}`);
  await page.waitForFunction(() => document.body.dataset.state === 'running' && !document.getElementById('stop-button').disabled);
  await page.click('#stop-button');
  shown = await settledPage();
  check(shown.state === 'error' && /Stopped/.test(shown.error), `a long run stopped: "${shown.error}"`);
  shown = await afterChange(async () => {
    await page.click('#command-line', { clickCount: 3 });
    await page.type('#command-line', '-contrast 1.7\n');
  });
  check(shown.state === 'done' && shown.sha256 === nativeHash(['-contrast', '1.7']), 'a chain after a stopped one');

  // Bad chains and a picture too large: a message in words, no fingerprint.
  const badCases = [
    { query: '?chain=-blur%203&src=missing.bmp', says: /missing\.bmp/ },
    { query: '?chain=-blur%203&src=huge.bmp', says: /\S/ },
    { query: '?chain=' + encodeURIComponent('-blur 3 -nosuch 4'), says: /-nosuch/ },
    { query: '?chain=' + encodeURIComponent('-size 10'), says: /-size/ },
    { query: '?chain=' + encodeURIComponent('-crop 9999 0 10 10'), says: /crop/i },
  ];
  for (const { query, says } of badCases) {
    shown = await open(query);
    check(shown.state === 'error' && says.test(shown.error) && shown.sha256 === '',
          `bad ${decodeURIComponent(query)}: "${shown.error.replace(/\n/g, ' ')}"`);
  }
  // And the page goes on working after an error.
  shown = await afterChange(async () => {
    await page.click('#command-line', { clickCount: 3 });
    await page.type('#command-line', '-quantize 3\n');
  });
  check(shown.state === 'done' && shown.sha256 === nativeHash(['-quantize', '3']), 'a good chain after a bad one');
  // Offline once loaded: with the server gone, the kept site still loads and runs.
  await page.goto(`${origin}/index.html?chain=-sharpen`);
  await settledPage();
  const kept = await page.evaluate(() => Promise.race([navigator.serviceWorker.ready.then(() => true),
                                                      new Promise((done) => setTimeout(() => done(false), 20000))]));
  check(kept, 'a service worker keeps the site');
  server.close();
  await page.reload();
  shown = await settledPage();
  check(shown.state === 'done' && shown.sha256 === nativeHash(['-sharpen']), `offline: ${shown.sha256 || shown.error}`);

  check(pageErrors.length === 0, `no script errors on the page${pageErrors.length ? ': ' + pageErrors.join('; ') : ''}`);
} catch (e) {
  check(false, `the test stopped: ${e.message.split('\n')[0]}`);
} finally {
  await browser.close();
  server.close();
}
console.log(failures === 0 ? 'browser: all passed' : `browser: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);

// ---- PNG: the tool's 24-bit BMP as an opaque PNG, and a reader for the screenshot ----

function pngFromBmp(bmp) {
  const width = bmp.readInt32LE(18), height = bmp.readInt32LE(22), offset = bmp.readUInt32LE(10);
  const stride = Math.ceil((3 * width) / 4) * 4;
  const raw = Buffer.alloc((3 * width + 1) * height);
  for (let y = 0; y < height; y++) {
    const from = offset + (height - 1 - y) * stride;  // bottom-up rows of B, G, R
    for (let x = 0; x < width; x++)
      for (let c = 0; c < 3; c++) raw[y * (3 * width + 1) + 1 + 3 * x + c] = bmp[from + 3 * x + 2 - c];
  }
  const crc = (bytes) => {
    let c = ~0;
    for (const byte of bytes) {
      c ^= byte;
      for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
    }
    return ~c >>> 0;
  };
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), body])));
    return Buffer.concat([head, body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bits per channel
  header[9] = 2;  // RGB
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                        chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}


function decodePng(png) {
  let width = 0, height = 0, channels = 0;
  const data = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 2 && body[9] !== 6)) throw new Error('unexpected PNG form');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
        : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][filter];
      rows[y * stride + x] = (line[x] + predicted) & 255;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    rgba[4 * i] = rows[channels * i];
    rgba[4 * i + 1] = rows[channels * i + 1];
    rgba[4 * i + 2] = rows[channels * i + 2];
    rgba[4 * i + 3] = channels === 4 ? rows[channels * i + 3] : 255;
  }
  return { width, height, rgba };
}
