// The page in Chromium against the native tool on one core (taskset -c 0), on a 12-megapixel
// picture (the sample enlarged to 4000 x 3000 with the cubic filter).
//
//   node bench/web_bench.mjs build-web/web build/image [runs]
//
// Native: the tool's whole run less a run without options (reading and writing the BMP
// file), the smallest of `runs`. Page: the step times the page shows (the operation alone,
// in the worker), the smallest of `runs`. Needs puppeteer-core (npm ci in tests/web).
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, openSync, closeSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const [site, tool] = process.argv.slice(2, 4).map((p) => resolve(p));
const runs = Number(process.argv[4] || 3);
// The harness imports puppeteer-core from tests/web/node_modules.
createRequire(join(root, 'tests/web/package.json')).resolve('puppeteer-core');
const { launchChromium, serve, settled } = await import(pathToFileURL(join(root, 'tests/web/harness.mjs')));

const chains = ['-blur 3', '-edgeDetect 100', '-sampling 1 -size 2000 1500'];
const work = mkdtempSync(join(tmpdir(), 'image-web-bench-'));
const photo = join(work, 'photo.bmp');

function native(words, output = '/dev/null') {
  const input = openSync(photo === output ? join(root, 'samples/coffee.bmp') : photo, 'r');
  const out = openSync(output, 'w');
  try {
    const start = process.hrtime.bigint();
    const run = spawnSync('taskset', ['-c', '0', tool, ...words], { stdio: [input, out, 'pipe'] });
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (run.status !== 0) throw new Error(`native ${words.join(' ')}: ${run.stderr}`);
    return ms;
  } finally {
    closeSync(input);
    closeSync(out);
  }
}
const best = (f) => Math.min(...Array.from({ length: runs }, f));

native(['-sampling', '2', '-size', '4000', '3000'], photo);
const io = best(() => native([]));
const server = await serve(site, { '/photo.bmp': readFileSync(photo) });
const browser = await launchChromium();
const rows = [];
try {
  const page = await browser.newPage();
  for (const chain of chains) {
    const words = chain.split(' ');
    const nativeMs = best(() => native(words)) - io;
    native(words, join(work, 'native.bmp'));
    const want = createHash('sha256').update(readFileSync(join(work, 'native.bmp'))).digest('hex');
    await page.goto(`${server.origin}/index.html?chain=${encodeURIComponent(chain)}&src=photo.bmp`);
    let pageMs = Infinity, same = true;
    for (let i = 0; i < runs; i++) {
      if (i > 0) {
        await page.evaluate(() => { document.body.dataset.state = 'changed'; });
        await page.click('#run-button');
      }
      const shown = await settled(page, 600000);
      if (shown.state !== 'done') throw new Error(`page: ${chain}: ${shown.error}`);
      same &&= shown.sha256 === want;
      const steps = shown.timings.filter(([what]) => what !== 'BMP writing and SHA-256');
      pageMs = Math.min(pageMs, steps.reduce((sum, [, ms]) => sum + ms, 0));
    }
    rows.push({ chain, nativeMs, pageMs, same });
  }
} finally {
  await browser.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}

console.log(`12 MP (4000 x 3000), best of ${runs}; native on one core, reading and writing (${io.toFixed(0)} ms) taken off\n`);
console.log('| chain | native, 1 thread | Chromium (WebAssembly) | ratio | same bytes |');
console.log('|---|---:|---:|---:|---|');
for (const { chain, nativeMs, pageMs, same } of rows)
  console.log(`| \`${chain}\` | ${nativeMs.toFixed(0)} ms | ${pageMs.toFixed(0)} ms | ${(pageMs / nativeMs).toFixed(2)} | ${same ? 'yes' : 'NO'} |`);
