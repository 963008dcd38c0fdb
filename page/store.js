// The page's data in one place: the catalog of AI services, the settings, the categories, the
// standard phrases, the history, the app's own information and the run in progress. Writers go
// through its methods, which save through the core first and then announce what changed with one
// "change" event (its detail: the set of names that changed); views watch the names they draw,
// so no writer has to know which views to redraw.
import { invoke } from './core.js';

// The history commands answer the store with the version of the list and, for a save or a delete,
// only the change against the list it holds (ARCHITECTURE.md, "The history on the page").
const VERSIONED = { historyReplies: 'versioned' };

export class Store extends EventTarget {
  #call;
  #data = {
    catalog: [], settings: null, categories: [], phrases: [], history: [], historyLoaded: false,
    appInfo: null, running: null,
  };
  #phraseEdits = 0;
  #settingsSaves = 0;
  // The core's version of the list in #data.history; null when there is none to build on.
  #historyVersion = null;
  // The history commands' replies, taken one after the other in the order the calls were made,
  // which is the order the core ran them in.
  #historySteps = Promise.resolve();
  #historyCalls = 0; // history commands sent, the reloads included
  #reloadedAt = 0; // the number of the last reload of the whole list

  // `call` runs a core command: call(name, args, options) (tests pass their own).
  constructor(call = invoke) {
    super();
    this.#call = call;
  }

  get catalog() { return this.#data.catalog; }
  get settings() { return this.#data.settings; }
  get categories() { return this.#data.categories; }
  get phrases() { return this.#data.phrases; }
  get history() { return this.#data.history; }
  // False until the stored history has come: until then `history` is empty for want of it.
  get historyLoaded() { return this.#data.historyLoaded; }
  get appInfo() { return this.#data.appInfo; }
  // {requestId, providerId} while a formatting run is going on, null otherwise.
  get running() { return this.#data.running; }

  // Calls render now, and again after every change of one of `names`.
  watch(names, render) {
    this.addEventListener('change', (event) => {
      if (names.some((name) => event.detail.has(name))) render();
    });
    render();
  }

  #announce(values) {
    Object.assign(this.#data, values);
    this.dispatchEvent(new CustomEvent('change', { detail: new Set(Object.keys(values)) }));
  }

  async loadAppInfo() {
    this.#announce({ appInfo: await this.#call('get_app_info') });
    return this.appInfo;
  }

  // Everything the main screen needs; the history comes apart (loadHistory).
  async loadData() {
    const [catalog, settings, categories, phrases] = await Promise.all([
      this.#call('get_catalog'), this.#call('load_settings'), this.#call('load_categories'),
      this.#call('load_phrases'),
    ]);
    this.#announce({ catalog, settings, categories, phrases });
  }

  // A long history is tens of megabytes to read, send and parse. The core answers calls in the
  // order they were made, so asked after loadData() it never holds up the main screen.
  loadHistory() {
    return this.#historyCommand('load_history');
  }

  // Runs a history command and takes its reply once the replies of the earlier ones are taken.
  // A change that does not apply to the list held (another version, or a length other than the
  // core's) is never guessed at: the whole list is asked for again, and the replies of the calls
  // made before that reload are already part of what it brings.
  #historyCommand(command, args) {
    const number = ++this.#historyCalls;
    const reply = this.#call(command, args, VERSIONED);
    const step = this.#historySteps.then(async () => {
      const answer = await reply;
      if (number < this.#reloadedAt || this.#takeHistory(answer)) return;
      this.#reloadedAt = ++this.#historyCalls;
      this.#historyVersion = null;
      await this.#reloadHistory();
    });
    this.#historySteps = step.catch(() => {});
    return step;
  }

  // The command that asked for the reload is done in the core, so a reload that fails is not its
  // failure: the list held stays, with no version to build on (the next change asks again), and
  // the failure goes out as a "historyerror" event (its detail: the core's sentence).
  async #reloadHistory() {
    try {
      this.#takeHistory(await this.#call('load_history', undefined, VERSIONED));
    } catch (err) {
      this.dispatchEvent(new CustomEvent('historyerror', { detail: err }));
    }
  }

  // A reply is the whole list at a version, or a change against the version held. False when it
  // is a change the page cannot apply.
  #takeHistory(reply) {
    if (Array.isArray(reply.history)) {
      this.#setHistory(reply.history, reply.version);
      return true;
    }
    if (this.#historyVersion === null || reply.base !== this.#historyVersion) return false;
    const next = 'added' in reply
      ? [...this.history, reply.added]
      : this.history.filter((entry) => entry.id !== reply.removed);
    if (next.length !== reply.count) return false;
    this.#setHistory(next, reply.version);
    return true;
  }

  #setHistory(history, version) {
    this.#historyVersion = version ?? null;
    this.#announce({ history, historyLoaded: true });
  }

  // Every answer is kept as it comes, but the change is announced only when no other save of the
  // settings is on its way, and only after a success: quick choices made in a row would otherwise
  // be drawn back to an earlier one for a moment, and a failed save changes nothing on screen.
  async saveSettings(settings) {
    this.#settingsSaves++;
    let saved;
    try {
      saved = await this.#call('save_settings', { settings });
    } finally {
      this.#settingsSaves--;
    }
    this.#data.settings = saved;
    if (this.#settingsSaves === 0) this.#announce({ settings: saved });
    return saved;
  }

  async saveCategories(categories) {
    this.#announce({ categories: await this.#call('save_categories', { categories }) });
  }

  // The page's list of phrases changes at once; savePhrases() stores it.
  setPhrases(phrases) {
    this.#phraseEdits++;
    this.#announce({ phrases });
  }

  // Replaces the fields in `changes` of the phrase with this id, if it is still in the list.
  editPhrase(id, changes) {
    if (!this.phrases.some((p) => p.id === id)) return;
    this.setPhrases(this.phrases.map((p) => (p.id === id ? { ...p, ...changes } : p)));
  }

  // The stored list replaces the page's only when nothing was edited while the save was on its
  // way; otherwise it would undo those edits, and the save they scheduled sends them anyway.
  async savePhrases() {
    const editsAtSend = this.#phraseEdits;
    const stored = await this.#call('save_phrases', { phrases: this.phrases });
    if (this.#phraseEdits === editsAtSend) this.#announce({ phrases: stored });
  }

  saveHistoryEntry(entry) {
    return this.#historyCommand('save_history_entry', entry);
  }

  deleteHistoryEntry(id) {
    return this.#historyCommand('delete_history_entry', { id });
  }

  clearHistory() {
    return this.#historyCommand('clear_history');
  }

  setRunning(running) {
    this.#announce({ running });
  }
}

// The page's one store.
export const store = new Store();
