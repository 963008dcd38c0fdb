// Run by bench/markdown_jsc.sh in jsc, with marked loaded before it: each text's render, in ms,
// at three lengths. The texts are single paragraphs: a strikethrough, an emphasis or an escape
// tried at every mark of one long paragraph is where marked's work can grow with the square of
// its length.
import { createMarkdownRenderer } from '@page/lib/markdown-options.js';

const renderer = createMarkdownRenderer(globalThis.marked);
const LENGTHS = [10000, 40000, 100000];
const UNITS = [
  'circa ~10 persone, ',
  '~a~~b ',
  '~~a~ b ',
  'LaTeX \\(x\\_1\\) ',
  '<span>a</span> ',
  '[a]( ',
];

// A string read from JSON is one flat string, as a reply is; a repeated one would be a rope.
const flat = (text) => JSON.parse(JSON.stringify(text));

for (const unit of UNITS) {
  const times = LENGTHS.map((length) => {
    const text = flat(unit.repeat(Math.ceil(length / unit.length)));
    const started = Date.now();
    renderer.parse(text);
    return Date.now() - started;
  });
  print(`${JSON.stringify(unit).padEnd(24)} ${times.join(' / ')} ms at ${LENGTHS.map((n) => n / 1000).join(' / ')} KB`);
}
