// Golden check of the WebAssembly build: every line of tests/golden/commands.txt over the
// bundled sample must give the SHA-256 of hashes.txt, both through the tool built for Node
// and through the page's engine (the C API: img_read_memory, img_apply, img_write_memory).
//
//   node --no-experimental-fetch tests/web/golden.mjs BUILD_WEB_DIR
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
if (process.argv.length !== 3) {
  console.error('usage: node --no-experimental-fetch tests/web/golden.mjs BUILD_WEB_DIR');
  process.exit(2);
}
const tool = resolve(process.argv[2], 'image.js');
const engineJs = resolve(process.argv[2], 'web/engine.js');
for (const file of [tool, engineJs]) {
  if (!existsSync(file)) {
    console.error(`golden: no ${file}: build the WebAssembly build first`);
    process.exit(2);
  }
}

function goldenLines() {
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

// The tool: one process a line, the sample on standard input, the result on standard output.
function throughTool(words) {
  const run = spawnSync(process.execPath, ['--no-experimental-fetch', tool, ...words],
                        { cwd: root, input: sample, maxBuffer: 1 << 28 });
  if (run.status !== 0) throw new Error(`status ${run.status}: ${run.stderr.toString().trim().split('\n')[0]}`);
  return run.stdout;
}

// The engine: one module for every line; the files the words name are copied into its
// file system under the same relative names.
const engine = await createRequire(import.meta.url)(engineJs)();
function inHeap(bytes) {
  const at = engine._malloc(bytes.length);
  engine.HEAPU8.set(bytes, at);
  return at;
}
function throughEngine(words) {
  for (const word of words) {
    if (!existsSync(join(root, word)) || !/\//.test(word)) continue;
    engine.FS.mkdirTree(dirname(word));
    engine.FS.writeFile(word, readFileSync(join(root, word)));
  }
  const fail = (what) => new Error(`${what}: ${engine.UTF8ToString(engine._img_last_error_message())}`);
  const slots = engine._malloc(12);  // the image, the BMP's bytes and their count
  const data = inHeap(sample);
  const strings = words.map((word) => inHeap(Buffer.from(word + '\0')));
  const list = engine._malloc(4 * Math.max(words.length, 1));
  strings.forEach((at, i) => { engine.HEAPU32[(list >> 2) + i] = at; });
  try {
    if (engine._img_read_memory(data, sample.length, slots) !== 0) throw fail('img_read_memory');
    if (engine._img_apply(slots, words.length, list) !== 0) throw fail('img_apply');
    // The tool writes in the format the last -format names, else BMP (the sample's).
    const named = words.lastIndexOf('-format');
    const format = inHeap(Buffer.from((named >= 0 ? words[named + 1] : 'bmp') + '\0'));
    const status = engine._img_write_memory(engine.HEAPU32[slots >> 2], format, 0, slots + 4, slots + 8);
    engine._free(format);
    if (status !== 0) throw fail('img_write_memory');
    const at = engine.HEAPU32[(slots >> 2) + 1];
    const bytes = engine.HEAPU8.slice(at, at + engine.HEAPU32[(slots >> 2) + 2]);
    engine._img_free(at);
    return bytes;
  } finally {
    if (engine.HEAPU32[slots >> 2]) engine._img_destroy(engine.HEAPU32[slots >> 2]);
    [slots, data, list, ...strings].forEach((at) => engine._free(at));
  }
}

let passed = 0, failed = 0, skipped = 0;
for (const { line, skipWeb, hash } of goldenLines()) {
  const words = line === '-' ? [] : line.split(/\s+/);
  if (skipWeb || words[0] === 'Trace') {
    console.log(`skipped on web (${skipWeb ? 'emscripten\'s rand() has another sequence'
                                           : 'no loadable module in the WebAssembly build'}): ${line}`);
    skipped++;
    continue;
  }
  for (const [name, through] of [['tool', throughTool], ['engine', throughEngine]]) {
    let got;
    try {
      got = hash ? sha256(through(words)) : 'no hash in hashes.txt';
    } catch (e) {
      got = e.message;
    }
    if (got === hash) {
      passed++;
    } else {
      console.log(`FAIL (${name}: got ${got}, expected ${hash}): ${line}`);
      failed++;
    }
  }
}
console.log(`golden on web: ${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
