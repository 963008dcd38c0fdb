// How Markdown is rendered, in one place for the page and for the preview's worker
// (markdown-worker.js), so that both render a text alike. Task list items keep their state as a
// mark, since check boxes are not kept.
export function markdownOptions() {
  return {
    gfm: true,
    breaks: false,
    async: false,
    renderer: { checkbox: ({ checked }) => (checked ? '☑' : '☐') },
  };
}
