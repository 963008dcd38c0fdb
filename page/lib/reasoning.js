// A reasoning model's thinking before its answer. Models served through Ollama or an
// OpenAI-compatible service may begin a reply with <think>…</think> (some stream the opening tag
// alone first) and only then write the document. That leading block is not part of the document;
// the tag anywhere else is the document's own text.

const OPEN = '<think>';
const CLOSE = '</think>';

// The longest end of `text` that could be the beginning of `tag`, cut between two fragments.
function heldTagStart(text, tag) {
  for (let keep = Math.min(tag.length - 1, text.length); keep > 0; keep--) {
    if (tag.startsWith(text.slice(text.length - keep))) return text.slice(text.length - keep);
  }
  return '';
}

// Takes a reply fragment by fragment and gives back the document's part of each. What might
// still turn out to be the block (leading whitespace, a beginning of its tags) is held until the
// next fragment decides it, so a tag split between fragments is recognised, and only a few
// characters of the reasoning are ever kept.
export class LeadingReasoning {
  // 'start': nothing but whitespace so far; 'reasoning': inside the block; 'gap': after the block,
  // where the whitespace before the document is dropped; 'document': everything else passes.
  #state = 'start';
  #held = '';

  // True while the block is streaming (its opening tag came, its closing one not yet).
  get inReasoning() {
    return this.#state === 'reasoning';
  }

  // The document text of this fragment ('' while reasoning or undecided).
  push(fragment) {
    const text = this.#held + fragment;
    this.#held = '';
    if (this.#state === 'document') return text;
    if (this.#state === 'start') return this.#fromStart(text);
    if (this.#state === 'reasoning') return this.#fromReasoning(text);
    return this.#fromGap(text);
  }

  // The reply has ended: what was held back is document text, unless it belongs to a block that
  // never closed, whose reasoning is dropped whole.
  end() {
    const rest = this.#state === 'start' ? this.#held : '';
    this.#held = '';
    this.#state = 'document';
    return rest;
  }

  #fromStart(text) {
    const begin = text.search(/\S/);
    if (begin < 0) {
      this.#held = text;
      return '';
    }
    const rest = text.slice(begin);
    if (rest.startsWith(OPEN)) {
      this.#state = 'reasoning';
      return this.#fromReasoning(rest.slice(OPEN.length));
    }
    if (rest.length < OPEN.length && OPEN.startsWith(rest)) {
      this.#held = text;
      return '';
    }
    this.#state = 'document';
    return text;
  }

  #fromReasoning(text) {
    const close = text.indexOf(CLOSE);
    if (close < 0) {
      this.#held = heldTagStart(text, CLOSE);
      return '';
    }
    this.#state = 'gap';
    return this.#fromGap(text.slice(close + CLOSE.length));
  }

  #fromGap(text) {
    const begin = text.search(/\S/);
    if (begin < 0) return '';
    this.#state = 'document';
    return text.slice(begin);
  }
}

// The whole reply without its leading reasoning block, exactly as fragments would give it.
export function withoutLeadingReasoning(text) {
  const cut = new LeadingReasoning();
  return cut.push(String(text)) + cut.end();
}
