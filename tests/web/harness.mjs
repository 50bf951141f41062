// What the browser test and the speed comparison share: a static server on 127.0.0.1 and
// Debian's chromium, started through puppeteer-core with a fresh profile.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import puppeteer from 'puppeteer-core';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
                '.bmp': 'image/bmp', '.png': 'image/png' };

// Serves dir at /, and routes[path] (a Buffer, or a function giving the file to send) besides.
export async function serve(dir, routes = {}) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const route = Object.keys(routes).find((prefix) => path === prefix || (prefix.endsWith('/') && path.startsWith(prefix)));
    let body;
    try {
      if (route && Buffer.isBuffer(routes[route])) body = routes[route];
      else if (route) body = readFileSync(routes[route](normalize(path.slice(route.length))));
      else body = readFileSync(join(dir, normalize(path === '/' ? 'index.html' : path.slice(1))));
    } catch {
      response.writeHead(404);
      return response.end();
    }
    response.writeHead(200, { 'Content-Type': types[extname(path)] || 'application/octet-stream' });
    response.end(body);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const close = () => {
    server.close();
    server.closeAllConnections();
  };
  return { origin: `http://127.0.0.1:${server.address().port}`, close };
}

export async function launchChromium() {
  const profile = mkdtempSync(join(tmpdir(), 'image-web-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Waits until the page's last run has ended; returns what the page shows.
export async function settled(page, timeout = 60000) {
  await page.waitForFunction(() => {
    const state = document.body.dataset.state;
    return (state === 'done' && document.getElementById('result-sha256').textContent.length === 64) ||
           state === 'error';
  }, { timeout });
  return page.evaluate(() => ({
    state: document.body.dataset.state,
    sha256: document.getElementById('result-sha256').textContent,
    error: document.getElementById('error').hidden ? '' : document.getElementById('error').textContent,
    chain: new URLSearchParams(location.search).get('chain'),
    command: document.getElementById('command-line').value,
    timings: [...document.querySelectorAll('#timings tbody tr')].map((tr) => [tr.cells[0].textContent, parseFloat(tr.cells[1].textContent)]),
  }));
}
