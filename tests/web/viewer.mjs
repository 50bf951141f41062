// A real viewer on the tool's pyramids: OpenSeadragon (npm, locked in
// package-lock.json) in Debian's chromium opens the Deep Zoom, IIIF and
// Zoomify pyramids of the sample, made by the native tool, and must load
// every tile it asks for and draw the picture: sampled across the view, the
// canvas is the sample scaled to fit, within JPEG's and the filter's error.
// With a second argument, the Deep Zoom view is saved there (PNG, or JPEG
// for a .jpg): doc/pyramid-viewer.jpg.
//
//   node tests/web/viewer.mjs NATIVE_TOOL [SCREENSHOT.png]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, serve } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const [tool, shot] = process.argv.slice(2).map((p) => resolve(p));
if (!tool) {
  console.error('usage: node tests/web/viewer.mjs NATIVE_TOOL [SCREENSHOT.png]');
  process.exit(2);
}

function native(words, input) {
  const run = spawnSync(tool, words, { cwd: root, input, maxBuffer: 1 << 26 });
  if (run.status !== 0) throw new Error(`native ${words.join(' ')}: ${run.stderr}`);
  return run.stdout;
}

// The sample's pixels from a binary PPM: width, height, RGB bytes.
function ppm(bytes) {
  const [, w, h] = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(bytes.toString('latin1', 0, 64)).map(Number);
  const header = bytes.toString('latin1', 0, 64).match(/^P6\s+\d+\s+\d+\s+255\s/)[0].length;
  return { w, h, rgb: bytes.subarray(header) };
}

const work = mkdtempSync(join(tmpdir(), 'image-viewer-'));
const sample = join(root, 'samples/coffee.bmp');
const picture = ppm(native(['-i', sample, '-format', 'pnm']));
native(['-i', sample, '-tile-size', '128', '-tiles', 'dz', join(work, 'pic'), '-tiles', 'iiif', join(work, 'iiif'),
        '-tiles', 'zoomify', join(work, 'zoomify')]);

const osd = join(here, 'node_modules/openseadragon/build/openseadragon');
const requests = [];
const server = await serve(here, {
  '/osd/': (name) => join(osd, name),
  '/pyramids/': (name) => {
    requests.push(name);
    return join(work, name);
  },
});
const browser = await launchChromium();
let failures = 0;
const check = (ok, what) => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
};

try {
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 600 });
  for (const [kind, source] of [['dz', '/pyramids/pic.dzi'], ['iiif', '/pyramids/iiif'], ['zoomify', '/pyramids/zoomify']]) {
    requests.length = 0;
    await page.goto(`${server.origin}/viewer.html?kind=${kind}&source=${source}`);
    await page.waitForFunction(() => document.body.dataset.state !== 'loading', { timeout: 30000 });
    const state = await page.evaluate(() => document.body.dataset.state);
    check(state === 'done', `${kind}: the viewer opened the pyramid and loaded its tiles (${state})`);
    if (state !== 'done') continue;
    const failed = await page.evaluate(() => window.failedTiles);
    check(failed.length === 0, `${kind}: no tile failed to load ${failed.join(', ')}`);
    check(requests.length > 3, `${kind}: ${requests.length} files of the pyramid were asked for`);
    // The canvas against the sample: 600 x 400 shown at 900 x 600, fitted
    // exactly; then a quarter as wide in the middle, from the levels below.
    const compare = async (scale, what) => {
      const canvas = await page.evaluate(() => {
        const c = window.viewer.drawer.canvas;
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        return { w: c.width, h: c.height, data: Array.from(data) };
      });
      const w = canvas.w * scale, h = canvas.h * scale, left = (canvas.w - w) / 2, top = (canvas.h - h) / 2;
      let error = 0, n = 0;
      for (let gy = 1; gy < 20; gy++)
        for (let gx = 1; gx < 30; gx++) {
          const x = Math.floor(left + (gx * w) / 30), y = Math.floor(top + (gy * h) / 20);
          const sx = Math.floor(((x - left) * picture.w) / w), sy = Math.floor(((y - top) * picture.h) / h);
          for (let c = 0; c < 3; c++)
            error += Math.abs(canvas.data[(y * canvas.w + x) * 4 + c] - picture.rgb[(sy * picture.w + sx) * 3 + c]);
          n += 3;
        }
      check(error / n < 16, `${kind}: ${what} is the sample (mean difference ${(error / n).toFixed(2)} of 255)`);
    };
    await compare(1, 'the whole view');
    if (kind === 'dz' && shot) {
      await page.screenshot({ path: shot, ...(shot.endsWith('.jpg') ? { type: 'jpeg', quality: 85 } : {}) });
      console.log(`wrote ${shot}`);
    }
    const before = requests.length;
    await page.evaluate(() => window.viewer.viewport.zoomTo(0.25, null, true));
    await page.waitForFunction(() => window.viewer.world.getItemAt(0).getFullyLoaded() && !window.viewer.world.needsDraw(),
                               { timeout: 30000 });
    await new Promise((done) => setTimeout(done, 300));
    await compare(0.25, 'a quarter of the view');
    // Tiles of the level below the picture's, which the first view never needed.
    const lower = requests.slice(before).filter((r) => !requests.slice(0, before).includes(r));
    check(lower.length > 0, `${kind}: the zoomed-out view read ${lower.length} tiles of a lower level (${lower[0]})`);
  }
} finally {
  await browser.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}
if (failures) {
  console.error(`viewer: ${failures} checks failed`);
  process.exit(1);
}
console.log('viewer: ok');
