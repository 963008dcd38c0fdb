// The window's memory over many calls: what a delivery carries to the page is freed once the page
// has it, so a reply of megabytes taken again and again (the whole history, after every save)
// leaves the window's process no larger; and what a large command freed is given back to the
// system once the window has been quiet for a moment, instead of being kept for good, by the
// page's web process too.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { until } from './page-support.mjs';
import { launchApp, processMemory } from './testing/app.mjs';

const ENTRIES = 8;
const OUTPUT = 'Una riga di testo riorganizzato, abbastanza lunga da pesare.\n'.repeat(8000); // ~490 KB

let app;
before(async () => {
  // The trace tells when the page's web process has handed its free memory back.
  app = await launchApp({ env: { NORVEX_TEST_TRACE: '1' } });
  for (let i = 0; i < ENTRIES; i++) {
    await app.invoke('save_history_entry', {
      category: '', provider: 'manuale', model: '', inputText: `voce ${i}`, sentText: `voce ${i}`,
      outputMarkdown: OUTPUT, title: `Voce ${i}`,
    });
  }
});
after(async () => { await app?.quit(); });

// The length of the history the page received, so that the reply crosses whole but is not sent
// back to the test.
function loadHistoryInPage() {
  return app.runAsync(async () => (await window.norvex.invoke('load_history')).length);
}

test('a reply of megabytes delivered twenty times leaves the window process no larger', async (t) => {
  for (let i = 0; i < 3; i++) assert.equal(await loadHistoryInPage(), ENTRIES);
  await sleep(300);
  // Without file pages: their share moves with whatever else maps WebKit's libraries.
  const before = processMemory(app.pid).anon;
  const calls = 20;
  for (let i = 0; i < calls; i++) assert.equal(await loadHistoryInPage(), ENTRIES);
  await sleep(300);
  const growth = processMemory(app.pid).anon - before;
  t.diagnostic(`growth of the window's memory: ${growth.toFixed(1)} MiB`);
  // Each reply is about 4 MB of JSON: kept after delivery, twenty of them would add 80 MB.
  assert.ok(growth < 16, `the window process grew by ${growth.toFixed(1)} MiB over ${calls} deliveries`);
});

// The window gives freed memory back after this long without page messages or deliveries.
const QUIET_MS = 2000;

test('the memory a large command used goes back to the system once the window is quiet', async (t) => {
  // 800 entries of 20 KB, written straight into the data folder: the load is the first command
  // that reads a history this large, in pieces small enough to come from the heap.
  const path = join(app.dataDir, 'history.json');
  const [model] = JSON.parse(readFileSync(path, 'utf8'));
  const entries = Array.from({ length: 800 }, (_, i) => ({
    ...model, id: `${model.id.slice(0, -6)}${i.toString(16).padStart(6, '0')}`, output_markdown: OUTPUT.slice(0, 20000),
  }));
  writeFileSync(path, JSON.stringify(entries));
  await sleep(QUIET_MS + 1000);
  const before = processMemory(app.pid).anon;
  assert.equal(await loadHistoryInPage(), entries.length);
  await sleep(QUIET_MS + 1000);
  const growth = processMemory(app.pid).anon - before;
  t.diagnostic(`growth of the window's memory after a quiet spell: ${growth.toFixed(1)} MiB`);
  // The history is 16 MB; parsed, it takes more than that, all of it in blocks from the heap.
  assert.ok(growth < 8, `the window process kept ${growth.toFixed(1)} MiB after a load of a 16 MB history`);
});

test('the page\'s web process hands its free memory back in the same quiet spells', async () => {
  const releases = () => app.driver.stderrText.split('\n')
    .filter((line) => line.startsWith('norvex-trace web-memory-released ')).length;
  await sleep(QUIET_MS + 1000);
  const before = releases();
  assert.ok(await loadHistoryInPage() > 0);
  await until(() => releases() > before, { what: 'the web process to hand its memory back' });
  assert.equal(releases(), before + 1, 'once, after the quiet spell that follows the load');
});

// marked and DOMPurify (about 3 MB of the page's process) come with the first render, not with
// the page: a session that never previews, prints or opens an entry never loads them.
test('the Markdown renderer is loaded by the first preview, not before', async () => {
  const loaded = () => app.run(() => [typeof window.marked, typeof window.DOMPurify]);
  assert.deepEqual(await loaded(), ['undefined', 'undefined']);
  await app.run(() => {
    const box = document.getElementById('outputText');
    box.value = '# Un titolo\n\nTesto *corsivo*.';
    box.dispatchEvent(new Event('input'));
  });
  await app.click('.result-pane .tab[data-view="preview"]');
  const heading = await app.waitFor('#previewPane h1');
  assert.equal(await app.text(heading), 'Un titolo');
  assert.deepEqual(await loaded(), ['object', 'function']);
});
