// The page's scripts and its style sheet as the site serves them: without their comments and
// indentation, which are for the sources (about a third of each file, gzipped). Between a
// script's tokens (as acorn, the parser Emscripten uses, reads them) what was a line break stays
// one and any other space becomes one blank, so that the statements and their automatic
// semicolons are the same; in a style sheet (.css) the comments go, outside its strings, and each
// run of space with a line break in it becomes one line break.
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

export function minifyCss(source) {
  let out = '';
  for (let i = 0; i < source.length;) {
    const c = source[i];
    if (c === '"' || c === "'") {
      let j = i + 1;
      while (j < source.length && source[j] !== c) j += source[j] === '\\' ? 2 : 1;
      out += source.slice(i, j + 1);
      i = j + 1;
    } else if (source.startsWith('/*', i)) {
      const end = source.indexOf('*/', i + 2);
      i = end < 0 ? source.length : end + 2;
    } else if (/\s/.test(c)) {
      let j = i;
      while (j < source.length && /\s/.test(source[j])) ++j;
      out += /\n/.test(source.slice(i, j)) ? '\n' : ' ';
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return `${out.replace(/ *\n[\n ]*/g, '\n').replace(/^\n/, '').trimEnd()}\n`;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [input, output] = process.argv.slice(2);
  if (!input || !output) {
    console.error('usage: node web/minify.mjs IN OUT');
    process.exit(2);
  }
  let text;
  try {
    const source = fs.readFileSync(input, 'utf8');
    text = input.endsWith('.css') ? minifyCss(source) : minify(source);
  } catch (e) {
    console.error(`minify: ${input}: ${e.message}`);
    process.exit(1);
  }
  // Written whole or not at all, under a hidden name until then, which nothing copies from the site.
  const part = path.join(path.dirname(output), `.${path.basename(output)}.part`);
  fs.writeFileSync(part, text);
  fs.renameSync(part, output);
}
