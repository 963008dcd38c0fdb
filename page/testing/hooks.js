// The page's test handle, in norvex-automation only: its shell serves this file and adds it to
// the page with a user script; the shipped app has neither. It imports the page's own modules by
// the same addresses, so it holds the very store and views the page runs. The end-to-end tests and
// benchmarks use it for what the page's elements do not show.
import { store } from '../store.js';
import { renderHistory } from '../views/history.js';

window.__norvexPage = Object.freeze({ store, renderHistory });
