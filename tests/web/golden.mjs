// Golden check of the WebAssembly build: every line of tests/golden/commands.txt over the
// bundled sample, through the tool built for Node, must give the SHA-256 of hashes.txt.
//
//   node --no-experimental-fetch tests/web/golden.mjs BUILD_WEB_DIR
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
if (process.argv.length !== 3) {
  console.error('usage: node --no-experimental-fetch tests/web/golden.mjs BUILD_WEB_DIR');
  process.exit(2);
}
const tool = resolve(process.argv[2], 'image.js');
if (!existsSync(tool)) {
  console.error(`golden: no ${tool}: build the WebAssembly tool first`);
  process.exit(2);
}

export function goldenLines() {
  const expected = new Map();
  for (const line of readFileSync(join(root, 'tests/golden/hashes.txt'), 'utf8').split('\n')) {
    const at = line.indexOf('  ');
    if (at > 0) expected.set(line.slice(at + 2), line.slice(0, at));
  }
  const lines = [];
  for (let line of readFileSync(join(root, 'tests/golden/commands.txt'), 'utf8').split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const platforms = [];
    for (let m; (m = /^skip-([a-z]+) (.*)$/.exec(line)); line = m[2]) platforms.push(m[1]);
    lines.push({ line, skipWeb: platforms.includes('web'), hash: expected.get(line) });
  }
  return lines;
}

const sample = readFileSync(join(root, 'samples/coffee.bmp'));
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
let passed = 0, failed = 0, skipped = 0;
for (const { line, skipWeb, hash } of goldenLines()) {
  const words = line === '-' ? [] : line.split(/\s+/);
  if (skipWeb || words[0] === 'Trace') {
    console.log(`skipped on web (${skipWeb ? 'emscripten\'s rand() has another sequence'
                                           : 'no loadable module in the WebAssembly build'}): ${line}`);
    skipped++;
    continue;
  }
  if (!hash) {
    console.log(`FAIL (no hash in hashes.txt): ${line}`);
    failed++;
    continue;
  }
  const run = spawnSync(process.execPath, ['--no-experimental-fetch', tool, ...words],
                        { cwd: root, input: sample, maxBuffer: 1 << 28 });
  if (run.status !== 0) {
    console.log(`FAIL (status ${run.status}): ${line}\n    ${run.stderr.toString().trim().split('\n').slice(0, 5).join('\n    ')}`);
    failed++;
  } else if (sha256(run.stdout) !== hash) {
    console.log(`FAIL (got ${sha256(run.stdout)}, expected ${hash}): ${line}`);
    failed++;
  } else {
    passed++;
  }
}
console.log(`golden on web: ${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
