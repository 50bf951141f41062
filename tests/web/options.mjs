// The chain editor's option table (web/options.js) against the README's options table (which
// .ci/steps/45-docs.sh holds to the tool): every operation, in the same order, with the values
// the README names. -help and -version print instead of changing the picture, and -i, -o,
// -format and -quality name files and formats, which the page opens and downloads through its
// own controls: the page leaves them out.
//
//   node tests/web/options.mjs
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runInNewContext } from 'node:vm';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const readme = readFileSync(join(root, 'README.md'), 'utf8').split('\n');
const head = readme.indexOf('| option | values | what it does |');
const rows = head < 0 ? [] : readme.slice(head, readme.indexOf('', head));
const documented = rows.map((line) => /^\| `(-[A-Za-z][^`]*)` \|/.exec(line)?.[1])
  .filter((row) => row && !/^-(help|version|i|o|format|quality) /.test(row + ' '));

const context = { self: {} };
runInNewContext(readFileSync(join(root, 'web/options.js'), 'utf8'), context);
const table = context.self.IMAGE_OPTIONS.map((option) =>
  [option.name, ...option.values.map((value) => `<${value.name}>`)].join(' '));

let failed = documented.length < 17;
if (failed) console.log(`FAIL: the README's options table has ${documented.length} operations, fewer than the tool's 17`);
for (let i = 0; i < Math.max(documented.length, table.length); i++) {
  if (documented[i] !== table[i]) {
    console.log(`FAIL: the README says "${documented[i]}", web/options.js "${table[i]}"`);
    failed = true;
  }
}
// The chain's split into steps: an option word and its values each; a negative number is a value.
const split = JSON.stringify(context.self.splitChain(['-shift', '-2.5', '-.5', '-blur', '3', '-sharpen']));
if (split !== JSON.stringify([['-shift', '-2.5', '-.5'], ['-blur', '3'], ['-sharpen']])) {
  console.log(`FAIL: splitChain gave ${split}`);
  failed = true;
}
console.log(failed ? 'options: FAILED' : `options: the page's ${table.length} options match the README's table`);
process.exit(failed ? 1 : 0);
