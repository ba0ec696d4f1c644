// The page's scripts as the site serves them: without their comments and indentation, which
// are for the sources (about a third of each file, gzipped). Between the scripts' tokens (as
// acorn, the parser Emscripten uses, reads them) what was a line break stays one and any other
// space becomes one blank, so that the statements and their automatic semicolons are the same.
//
//   node web/minify.mjs IN OUT
//
// Needs acorn: where node finds it, or where Debian's node-acorn puts it.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);

function acornParser() {
  try {
    return require('acorn');
  } catch (e) {
    return require('/usr/share/nodejs/acorn');
  }
}

export function minify(source) {
  const acorn = acornParser();
  let out = '';
  let last = 0;
  for (const token of acorn.tokenizer(source, { ecmaVersion: 'latest', allowHashBang: true })) {
    const gap = source.slice(last, token.start);
    if (out !== '') out += /[\n\r\u2028\u2029]/.test(gap) ? '\n' : gap === '' ? '' : ' ';
    out += source.slice(token.start, token.end);
    last = token.end;
  }
  return `${out}\n`;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [input, output] = process.argv.slice(2);
  if (!input || !output) {
    console.error('usage: node web/minify.mjs IN OUT');
    process.exit(2);
  }
  let text;
  try {
    text = minify(fs.readFileSync(input, 'utf8'));
  } catch (e) {
    console.error(`minify: ${input}: ${e.message}`);
    process.exit(1);
  }
  // Written whole or not at all, under a hidden name until then, which nothing copies from the site.
  const part = path.join(path.dirname(output), `.${path.basename(output)}.part`);
  fs.writeFileSync(part, text);
  fs.renameSync(part, output);
}
