// Texts for the tests that render many Markdown texts two ways and compare: each text joins from 1
// to `longest` pieces picked from `pieces` by a fixed linear congruential sequence, so that every
// run of a test sees the same texts.
export function* generatedTexts(pieces, { count, seed, longest }) {
  let state = seed;
  const next = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state;
  };
  for (let n = 0; n < count; n++) {
    let text = '';
    const length = 1 + (next() % longest);
    for (let i = 0; i < length; i++) text += pieces[next() % pieces.length];
    yield text;
  }
}
