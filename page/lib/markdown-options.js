// How Markdown is rendered, in one place for the page and for the preview's worker
// (markdown-worker.js), so that both render a text alike. Task list items keep their state as a
// mark, since check boxes are not kept.
import { unclosedEmphasisScan } from './emphasis-scan.js';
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
// text's length (sticky-rules.js), and an opening emphasis mark that no later run of marks can
// close answered without a scan of the rest of the text (emphasis-scan.js).
export function createMarkdownRenderer(marked) {
  makeRulesSticky(marked);
  return new marked.Marked(markdownOptions()).use(unclosedEmphasisScan);
}
