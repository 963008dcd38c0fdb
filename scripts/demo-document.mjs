// The stand-in service of the demonstration (`make demo`): turns the text a run sends into a
// plausible Markdown document, the way a writing model would arrange it, and cuts that document
// into the small fragments a service streams. No model is involved: the same text always gives
// the same document, the same fragments and the same pauses.

export const DEMO_MODEL = 'dimostrazione';

const TITLE_LIMIT = 60;
const HEADING_WORDS = 6;
const KEYWORD_COUNT = 5;
const KEYWORD_MIN_LENGTH = 5;

// Frequent Italian and English words that say nothing about a text's subject.
const COMMON_WORDS = new Set([
  'abbiamo', 'allora', 'ancora', 'anche', 'avere', 'avete', 'circa', 'come', 'contro', 'cosa',
  'della', 'delle', 'dello', 'degli', 'dalla', 'dalle', 'dallo', 'dagli', 'nella', 'nelle',
  'nello', 'negli', 'sulla', 'sulle', 'sullo', 'sugli', 'alla', 'alle', 'allo', 'agli', 'dopo',
  'dove', 'essere', 'fare', 'hanno', 'invece', 'loro', 'mentre', 'molto', 'molti', 'molte',
  'nostro', 'nostra', 'nostri', 'nostre', 'oppure', 'ogni', 'perché', 'perciò', 'però', 'poco',
  'prima', 'proprio', 'quale', 'quali', 'quando', 'quanto', 'quella', 'quelle', 'quelli',
  'quello', 'questa', 'queste', 'questi', 'questo', 'quindi', 'sempre', 'senza', 'siamo', 'sono',
  'stata', 'state', 'stati', 'stato', 'tutta', 'tutte', 'tutti', 'tutto', 'vostro', 'vostra',
  'about', 'after', 'before', 'could', 'every', 'their', 'there', 'these', 'those', 'which',
  'while', 'would', 'should', 'other', 'where',
]);

// ---- reading the text ----

const LIST_MARKER = /^\s*(?:[-*+•]|\d{1,3}[.)])\s+/u;

function collapse(text) {
  return text.replace(/\s+/gu, ' ').trim();
}

// A line that starts like block Markdown would turn a list item into a heading or a quote.
function asPoint(text) {
  return collapse(text).replace(/^([#>|=])/u, '\\$1');
}

function sentencesOf(text) {
  const segmenter = new Intl.Segmenter('it', { granularity: 'sentence' });
  return [...segmenter.segment(text)].map((s) => collapse(s.segment)).filter((s) => s !== '');
}

// A paragraph of list lines keeps its lines as points; running text is cut into sentences.
// The points of a paragraph, marked as a list when it was one.
function pointsOf(paragraph) {
  const lines = paragraph.split('\n').filter((line) => line.trim() !== '');
  if (lines.length > 1 && lines.every((line) => LIST_MARKER.test(line))) {
    return Object.assign(lines.map((line) => asPoint(line.replace(LIST_MARKER, ''))), { isList: true });
  }
  return sentencesOf(paragraph).map(asPoint);
}

function paragraphsOf(text) {
  return text.replace(/\r\n?/gu, '\n').split(/\n\s*\n/u).map(pointsOf).filter((p) => p.length);
}

function capitalised(text) {
  return text.charAt(0).toLocaleUpperCase('it') + text.slice(1);
}

function withoutEndPunctuation(text) {
  return text.replace(/[\s.,;:!?…]+$/u, '');
}

// Short words that cannot end a cut title ("…per il lancio della…").
const CONNECTIVES = new Set([
  'a', 'ad', 'al', 'alla', 'alle', 'allo', 'agli', 'che', 'con', 'da', 'dal', 'dalla', 'dei',
  'del', 'della', 'delle', 'dello', 'degli', 'di', 'e', 'ed', 'fra', 'gli', 'i', 'il', 'in', 'la',
  'le', 'lo', 'nel', 'nella', 'nelle', 'nello', 'negli', 'o', 'per', 'su', 'sul', 'sulla', 'tra',
  'un', 'una', 'uno', 'and', 'of', 'the', 'to', 'for', 'with', 'an', 'or',
]);

function shortened(text, limit) {
  if (text.length <= limit) return text;
  const words = text.slice(0, limit + 1).split(' ');
  if (words.length > 1) words.pop(); // the word the limit cut through
  while (words.length > 1 && CONNECTIVES.has(words.at(-1).toLocaleLowerCase('it'))) words.pop();
  return `${withoutEndPunctuation(words.join(' ').slice(0, limit))}…`;
}

// A point without the Markdown marks it may start with (its own heading or quote marks).
function plain(point) {
  return withoutEndPunctuation(point.replace(/^[\\#>|=\s]+/u, ''));
}

function titleOf(point) {
  return capitalised(shortened(plain(point), TITLE_LIMIT)) || 'Documento';
}

// A paragraph's heading: the label it opens with ("Budget: …"), or its first words. The first
// paragraph opens with the title's sentence, and a bare list has no sentence to borrow from.
function headingOf(paragraph, index, isList) {
  const label = /^([^:]{2,40}):\s/u.exec(paragraph[0]);
  if (label) return capitalised(plain(label[1]));
  if (index === 0) return 'Contesto';
  if (isList) return 'Altri punti';
  const words = plain(paragraph[0]).split(' ');
  const head = words.slice(0, HEADING_WORDS).join(' ');
  return capitalised(words.length > HEADING_WORDS ? `${withoutEndPunctuation(head)}…` : head);
}

function keywordsOf(text) {
  const counts = new Map();
  for (const [word] of text.toLocaleLowerCase('it').matchAll(/\p{L}+/gu)) {
    if (word.length < KEYWORD_MIN_LENGTH || COMMON_WORDS.has(word)) continue;
    counts.set(word, (counts.get(word) ?? 0) + 1);
  }
  // Map keeps first occurrence order, and the sort is stable: ties stay in reading order.
  return [...counts].sort((a, b) => b[1] - a[1]).slice(0, KEYWORD_COUNT);
}

// ---- the document ----

function summaryOf(points, keywords, words) {
  const count = `${words} ${words === 1 ? 'parola' : 'parole'} in ${points.length} ${points.length === 1 ? 'punto' : 'punti'}`;
  const below = points.length === 1 ? 'riportato qui sotto' : 'riordinati qui sotto';
  if (keywords.length === 0) return `Il testo conta ${count}, ${below}.`;
  const names = keywords.slice(0, 3).map(([word]) => `*${word}*`);
  const subject = names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} e ${names.at(-1)}`;
  return `Il testo parla soprattutto di ${subject}: ${count}, ${below}.`;
}

function keywordTable(keywords) {
  return ['| Parola chiave | Occorrenze |', '|---|---:|', ...keywords.map(([w, n]) => `| ${w} | ${n} |`)].join('\n');
}

export function demoDocument(text) {
  const paragraphs = paragraphsOf(String(text ?? ''));
  const points = paragraphs.flat();
  const note = '*Documento di dimostrazione: l\'ha scritto il servizio locale di prova di Norvex a ' +
    'partire dal testo inviato, senza alcuna AI.*';
  if (points.length === 0) {
    return `# Documento di dimostrazione\n\nIl testo inviato è vuoto: scrivi qualcosa e riprova.\n\n---\n\n${note}\n`;
  }
  const keywords = keywordsOf(text);
  const words = [...String(text).matchAll(/[\p{L}\p{N}]+/gu)].length;
  const parts = [`# ${titleOf(points[0])}`, '## In breve', summaryOf(points, keywords, words)];
  if (paragraphs.length === 1) {
    parts.push('## Punti principali', points.map((p) => `- ${p}`).join('\n'));
  } else {
    paragraphs.forEach((paragraph, index) => {
      parts.push(`## ${headingOf(paragraph, index, paragraph.isList)}`, paragraph.map((p) => `- ${p}`).join('\n'));
    });
  }
  if (keywords.length > 0) parts.push('## Parole chiave', keywordTable(keywords));
  parts.push('---', note);
  return `${parts.join('\n\n')}\n`;
}

// ---- streaming it ----

// A small seeded generator (mulberry32), seeded from the text, so every pause is repeatable.
export function seededRandom(text) {
  let seed = 2166136261;
  for (let i = 0; i < text.length; i += 1) seed = Math.imul(seed ^ text.charCodeAt(i), 16777619);
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Pieces of a few characters, as a model's tokens: a word with the blanks before it, long words
// in parts of up to seven characters, line breaks on their own. Joined, they give the document.
export function demoFragments(document) {
  return document.match(/\n+|[^\S\n]*\S{1,7}|[^\S\n]+/gu) ?? [];
}

// The average pause between fragments that gives about charsPerSecond characters a second.
export function pauseFor(fragments, charsPerSecond) {
  if (!(charsPerSecond > 0) || fragments.length === 0) return 0;
  const chars = fragments.reduce((n, f) => n + f.length, 0);
  return (1000 * chars) / fragments.length / charsPerSecond;
}
