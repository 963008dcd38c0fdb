// The window's memory over many calls: what a delivery carries to the page is freed once the page
// has it, so a reply of megabytes taken again and again (the whole history, after every save)
// leaves the window's process no larger.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchApp, processMemory } from './testing/app.mjs';

const ENTRIES = 8;
const OUTPUT = 'Una riga di testo riorganizzato, abbastanza lunga da pesare.\n'.repeat(8000); // ~490 KB

let app;
before(async () => {
  app = await launchApp();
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
  // Private memory: the shared part moves with whatever else maps WebKit's libraries.
  const before = processMemory(app.pid).uss;
  const calls = 20;
  for (let i = 0; i < calls; i++) assert.equal(await loadHistoryInPage(), ENTRIES);
  await sleep(300);
  const growth = processMemory(app.pid).uss - before;
  t.diagnostic(`growth of the window's private memory: ${growth.toFixed(1)} MiB`);
  // Each reply is about 4 MB of JSON: kept after delivery, twenty of them would add 80 MB.
  assert.ok(growth < 16, `the window process grew by ${growth.toFixed(1)} MiB over ${calls} deliveries`);
});
