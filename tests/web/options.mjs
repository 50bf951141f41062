// The chain editor's option helpers (web/options.js; its option list is made from the library's
// option table, and the test OptionFiles.Current keeps it so).
//
//   node tests/web/options.mjs
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runInNewContext } from 'node:vm';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const context = { self: {} };
runInNewContext(readFileSync(join(root, 'web/options.js'), 'utf8'), context);

let failed = false;
// The chain's split into steps: an option word and its values each; a negative number is a value.
const split = JSON.stringify(context.self.splitChain(['-shift', '-2.5', '-.5', '-blur', '3', '-sharpen']));
if (split !== JSON.stringify([['-shift', '-2.5', '-.5'], ['-blur', '3'], ['-sharpen']])) {
  console.log(`FAIL: splitChain gave ${split}`);
  failed = true;
}
console.log(failed ? 'options: FAILED' : `options: the page's ${context.self.IMAGE_OPTIONS.length} options split as the tool reads them`);
process.exit(failed ? 1 : 0);
