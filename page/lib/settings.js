// Pure rules the settings dialog applies when it saves: ids for new categories, the bounds of the
// time limit.
import { isBlank, slugify } from './text.js';

export function assignCategoryIds(categories) {
  const kept = categories.filter((c) => !isBlank(c.label));
  const taken = new Set(kept.filter((c) => c.id).map((c) => c.id));
  return kept.map((c) => {
    const label = c.label.trim();
    let id = c.id;
    if (!id) {
      const base = slugify(label);
      id = base;
      for (let n = 2; taken.has(id); n++) id = `${base}-${n}`;
      taken.add(id);
    }
    return { id, label, prompt: c.prompt };
  });
}

export function parseTimeout(text) {
  const n = parseInt(String(text == null ? '' : text), 10);
  const value = Number.isNaN(n) ? 120 : n;
  return Math.min(900, Math.max(10, value));
}
