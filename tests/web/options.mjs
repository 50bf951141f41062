// The chain editor's option table (web/options.js) against the tool's usage text: the same
// options in the same order, each with the values the tool names.
//
//   node --no-experimental-fetch tests/web/options.mjs BUILD_WEB_DIR
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runInNewContext } from 'node:vm';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const tool = resolve(process.argv[2] || 'build-web', 'image.js');
const help = spawnSync(process.execPath, ['--no-experimental-fetch', tool, '-help'], { encoding: 'utf8' });
const usage = help.stderr.split('\n').filter((line) => /^-[A-Za-z]/.test(line) && line !== '-help');

const context = { self: {} };
runInNewContext(readFileSync(join(root, 'web/options.js'), 'utf8'), context);
const table = context.self.IMAGE_OPTIONS.map((option) =>
  [option.name, ...option.values.map((value) => `<${value.name}>`)].join(' '));

let failed = usage.length !== 17;
if (failed) console.log(`FAIL: expected 17 operations in the tool's usage text, got ${usage.length}:\n${help.stderr}`);
for (let i = 0; i < Math.max(usage.length, table.length); i++) {
  if (usage[i] !== table[i]) {
    console.log(`FAIL: the tool says "${usage[i]}", web/options.js "${table[i]}"`);
    failed = true;
  }
}
// The chain's split into steps: an option word and its values each; a negative number is a value.
const split = JSON.stringify(context.self.splitChain(['-shift', '-2.5', '-.5', '-blur', '3', '-sharpen']));
if (split !== JSON.stringify([['-shift', '-2.5', '-.5'], ['-blur', '3'], ['-sharpen']])) {
  console.log(`FAIL: splitChain gave ${split}`);
  failed = true;
}
console.log(failed ? 'options: FAILED' : `options: the page's ${table.length} options match the tool's usage`);
process.exit(failed ? 1 : 0);
