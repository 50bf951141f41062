// The screenshot of doc/web.md and the README: the page on the sample with a chain.
//
//   node tests/web/screenshot.mjs build-web/web doc/web-playground.png
import { resolve } from 'node:path';
import { launchChromium, serve, settled } from './harness.mjs';

const [site, out] = process.argv.slice(2).map((p) => resolve(p));
const chain = '-blur 3 -sampling 1 -size 480 320 -edgeDetect 60';
const server = await serve(site);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 900 });
  await page.goto(`${server.origin}/index.html?chain=${encodeURIComponent(chain)}`);
  const shown = await settled(page);
  if (shown.state !== 'done') throw new Error(shown.error);
  await page.screenshot({ path: out, fullPage: true });
} finally {
  await browser.close();
  server.close();
}
