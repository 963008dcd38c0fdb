// The page's store kept in step with the core by versioned history replies, through the real core:
// after every step its list is the one the core answers whole, and a change it cannot apply costs
// one reload of the whole list, never a wrong list. Without "historyReplies" the replies stay the
// whole list.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { Store } from '../../../page/store.js';
import { Bridge } from './testing/bridge.mjs';

function entry(n) {
  return {
    category: 'Note', provider: 'openai', model: 'gpt', inputText: `testo ${n} "è"\n`,
    sentText: `inviato ${n}`, outputMarkdown: `# Titolo ${n} 🎉`, title: `Titolo ${n}`,
  };
}

// A page's store on this bridge, counting the whole loads it asks for.
function page(bridge) {
  const page = { loads: 0, replies: [] };
  page.store = new Store(async (cmd, args, options) => {
    if (cmd === 'load_history') page.loads++;
    const reply = await bridge.call(cmd, args, options);
    page.replies.push(reply);
    return reply;
  });
  return page;
}

async function assertInStep(bridge, { store }, what) {
  assert.deepEqual(store.history, await bridge.call('load_history'), what);
}

const cases = [
  {
    name: 'saves and deletes one at a time travel as changes',
    reloads: 0,
    async run(bridge, p) {
      for (const n of [1, 2, 3]) {
        await p.store.saveHistoryEntry(entry(n));
        await assertInStep(bridge, p, `save ${n}`);
      }
      await p.store.deleteHistoryEntry(p.store.history[1].id);
      await assertInStep(bridge, p, 'a middle entry deleted');
      await p.store.deleteHistoryEntry('nessuna-voce');
      await assertInStep(bridge, p, 'an unknown id');
      await p.store.saveHistoryEntry(entry(4));
      assert.deepEqual(p.replies.map((r) => ('base' in r ? 'change' : 'whole')),
        ['whole', 'whole', ...Array(5).fill('change')], 'the load, the first save (no file yet), changes');
    },
  },
  {
    name: 'calls in flight together',
    reloads: 0,
    async run(bridge, p) {
      await p.store.saveHistoryEntry(entry(1));
      const first = p.store.history[0].id;
      await Promise.all([p.store.saveHistoryEntry(entry(2)), p.store.deleteHistoryEntry(first),
        p.store.saveHistoryEntry(entry(3)), p.store.deleteHistoryEntry(first)]);
    },
  },
  {
    name: 'a page that did not see a change (another page on the same core) reloads',
    reloads: 1,
    async run(bridge, p) {
      await p.store.saveHistoryEntry(entry(1));
      const other = page(bridge);
      await other.store.loadHistory();
      await other.store.saveHistoryEntry(entry(2));
      await other.store.deleteHistoryEntry(p.store.history[0].id);
      // As long as the list p holds, so only the version tells the change does not fit.
      await p.store.saveHistoryEntry(entry(3));
    },
  },
  {
    name: 'after a failed write the next change answers the whole list',
    reloads: 0,
    async run(bridge, p) {
      await p.store.saveHistoryEntry(entry(1));
      const tmp = join(bridge.dataDir, 'history.json.tmp');
      mkdirSync(tmp);
      await assert.rejects(p.store.saveHistoryEntry(entry(2)), /Scrittura di history.json non riuscita/);
      rmSync(tmp, { recursive: true });
      await p.store.saveHistoryEntry(entry(3));
      assert.ok(Array.isArray(p.replies.at(-1).history), 'nothing known after the failure');
    },
  },
  {
    name: 'a file another process changed answers the whole list',
    reloads: 0,
    async run(bridge, p) {
      await p.store.saveHistoryEntry(entry(1));
      const writer = new Bridge({ home: bridge.home });
      try {
        await writer.call('save_history_entry', entry(2));
      } finally {
        await writer.close();
      }
      await p.store.deleteHistoryEntry(p.store.history[0].id);
      assert.ok(Array.isArray(p.replies.at(-1).history));
      assert.equal(p.store.history.length, 1);
    },
  },
];

for (const c of cases) {
  test(c.name, async (t) => {
    const bridge = new Bridge();
    t.after(() => bridge.close());
    const p = page(bridge);
    await p.store.loadHistory();
    await c.run(bridge, p);
    await assertInStep(bridge, p, 'at the end');
    assert.equal(p.loads, 1 + c.reloads, 'whole loads');
  });
}

test('without historyReplies every history reply is the whole list', async (t) => {
  const bridge = new Bridge();
  t.after(() => bridge.close());
  const saved = await bridge.call('save_history_entry', entry(1));
  assert.equal(saved.length, 1);
  assert.deepEqual(await bridge.call('save_history_entry', entry(2), { historyReplies: 'altro' }),
    await bridge.call('load_history'));
  assert.deepEqual(await bridge.call('delete_history_entry', { id: saved[0].id }),
    await bridge.call('load_history', undefined, { historyReplies: 'versioned' }).then((r) => r.history));
  assert.deepEqual(await bridge.call('clear_history'), []);
});
