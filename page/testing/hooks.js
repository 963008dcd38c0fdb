// The page's test handle, in norvex-automation only: that binary's main.js is the page bundled
// with this file, so the handle holds the very store and views the page runs; the shipped app has
// no handle. The end-to-end tests and benchmarks use it for what the page's elements do not show.
import '../main.js';
import { store } from '../store.js';
import { loadMarkdown, renderMarkdown } from '../ui.js';
import { renderHistory } from '../views/history.js';

window.__norvexPage = Object.freeze({ store, renderHistory, loadMarkdown, renderMarkdown });
