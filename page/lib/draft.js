// When the main window's draft is written: a short while after the last change, at once when
// asked (a choice made, the window going away), and only when it differs from what was last
// written. Nothing here touches the DOM or the core: `read` gives the draft as the window holds it
// now and `save` stores one, so Node's test runner imports this file as it is.

export const DRAFT_FIELDS = Object.freeze(['inputText', 'outputText', 'category', 'provider']);

export function sameDraft(a, b) {
  return !!a && !!b && DRAFT_FIELDS.every((field) => a[field] === b[field]);
}

export class DraftKeeper {
  #read;
  #save;
  #delayMs;
  #onFailure;
  #timer = 0;
  // The draft last handed to `save` (or found stored), null when unknown or when that save failed.
  #written = null;
  #failing = false;

  // `onFailure(error)` hears of the first failed save after a success (or since the start), so a
  // full disk is told once, not a second after every keystroke.
  constructor({ read, save, delayMs = 1000, onFailure = () => {} }) {
    this.#read = read;
    this.#save = save;
    this.#delayMs = delayMs;
    this.#onFailure = onFailure;
  }

  // The draft the store holds: a window that still shows it is not written back.
  know(draft) {
    this.#written = { ...draft };
  }

  // Something changed: the draft is written delayMs after the last such call.
  changed() {
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => this.flush(), this.#delayMs);
  }

  // Writes the draft now if it differs from the one last written. Saves go out in the order they
  // are made and the core serves them in that order, so the last one is what stays.
  async flush() {
    clearTimeout(this.#timer);
    this.#timer = 0;
    const draft = this.#read();
    if (sameDraft(draft, this.#written)) return;
    this.#written = draft;
    try {
      await this.#save(draft);
      this.#failing = false;
    } catch (err) {
      // Written again at the next change, even if it is the same draft.
      if (this.#written === draft) this.#written = null;
      if (!this.#failing) this.#onFailure(err);
      this.#failing = true;
    }
  }
}
