// When the draft is written: after a quiet while, at once on request, never twice the same, and
// a failure told once.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { DraftKeeper } from './draft.js';

const settle = () => new Promise((resolve) => setImmediate(resolve));

// A window whose draft the test edits, and a core whose save fails while `failWith` is set.
function setUp(t) {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const window = { inputText: '', outputText: '', category: 'generico', provider: 'ollama' };
  const core = { saved: [], failWith: null };
  const failures = [];
  const keeper = new DraftKeeper({
    read: () => ({ ...window }),
    save: async (draft) => {
      if (core.failWith) throw core.failWith;
      core.saved.push(draft);
    },
    delayMs: 1000,
    onFailure: (err) => failures.push(err),
  });
  return { window, core, failures, keeper };
}

test('written once, a while after the last change, and not when nothing differs', async (t) => {
  const { window, core, keeper } = setUp(t);
  keeper.know({ ...window });
  for (const text of ['a', 'ab', 'abc']) {
    window.inputText = text;
    keeper.changed();
    t.mock.timers.tick(600);
    await settle();
  }
  assert.deepEqual(core.saved, [], 'not while changes keep coming');
  t.mock.timers.tick(400);
  await settle();
  assert.deepEqual(core.saved.map((d) => d.inputText), ['abc']);

  keeper.changed();  // a change that left the draft as it was
  t.mock.timers.tick(1000);
  await settle();
  assert.equal(core.saved.length, 1);

  window.provider = 'openai';
  await keeper.flush();  // at once, and the pending timer is dropped
  t.mock.timers.tick(5000);
  await settle();
  assert.deepEqual(core.saved.map((d) => d.provider), ['ollama', 'openai']);
});

test('a window that still shows the stored draft is not written back; one that differs is', async (t) => {
  const { window, core, keeper } = setUp(t);
  keeper.know({ ...window });
  await keeper.flush();
  assert.equal(core.saved.length, 0);
  keeper.know({ ...window, outputText: 'vecchio' });
  await keeper.flush();
  assert.equal(core.saved.length, 1);
});

test('a failed save is told once, tried again at the next change, and told again after a success', async (t) => {
  const { window, core, failures, keeper } = setUp(t);
  core.failWith = 'Scrittura di draft.json non riuscita: No space left on device (os error 28)';
  window.inputText = 'uno';
  await keeper.flush();
  window.inputText = 'due';
  await keeper.flush();
  assert.deepEqual(failures, [core.failWith]);

  core.failWith = null;
  await keeper.flush();  // the same draft as the failed save: written now
  assert.deepEqual(core.saved.map((d) => d.inputText), ['due']);

  core.failWith = 'ancora';
  window.inputText = 'tre';
  await keeper.flush();
  assert.deepEqual(failures, [failures[0], 'ancora']);
});
