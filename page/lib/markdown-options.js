// How Markdown is rendered, in one place for the page and for the preview's worker
// (markdown-worker.js), so that both render a text alike. Task list items keep their state as a
// mark, since check boxes are not kept.
import { unclosedEmphasisScan } from './emphasis-scan.js';
import { scanRules } from './rule-scans.js';
import { makeRulesSticky } from './sticky-rules.js';

export function markdownOptions() {
  return {
    gfm: true,
    breaks: false,
    async: false,
    renderer: { checkbox: ({ checked }) => (checked ? '☑' : '☐') },
  };
}

// A renderer of the marked loaded in this realm, its rules matched in time that grows with the
// text's length (sticky-rules.js), its paragraphs, setext headings, quotes and strikethroughs found
// by compiled loops rather than interpreted patterns (rule-scans.js), and an opening emphasis mark
// that no later run of marks can close answered without a scan of the rest of the text
// (emphasis-scan.js).
export function createMarkdownRenderer(marked) {
  makeRulesSticky(marked);
  scanRules(marked);
  return new marked.Marked(markdownOptions()).use(unclosedEmphasisScan);
}

// marked follows a text's nesting with its own calls, so a text nested thousands of levels deep
// (quote marks or list marks by the thousand) runs it out of stack. Such a text is shown as it is
// written rather than not at all, as a code block is (in <code>, where the HTML parser keeps a
// first line feed that it drops right after <pre>): the page and the preview's worker answer this
// in its stead.
const ESCAPED = { '&': '&amp;', '<': '&lt;', '>': '&gt;' };

export function asWritten(text) {
  return `<pre><code>${text.replace(/[&<>]/g, (c) => ESCAPED[c])}</code></pre>`;
}
