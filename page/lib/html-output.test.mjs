// Writing a rendered document out for other programs. The nodes here are small stand-ins with
// the DOM members the writer reads; the real window's rendering is covered end to end
// (e2e/results-elsewhere.test.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  INLINE_STYLES, documentHtml, documentTitle, formattedCopy, standaloneHtml,
} from './html-output.js';

function el(tag, attributes = {}, ...children) {
  const childNodes = children.map((c) => (typeof c === 'string' ? { nodeType: 3, data: c } : c));
  return {
    nodeType: 1,
    localName: tag,
    attributes: Object.entries(attributes).map(([name, value]) => ({ name, value })),
    getAttribute: (name) => (name in attributes ? attributes[name] : null),
    childNodes,
    firstChild: childNodes[0] ?? null,
  };
}
const comment = { nodeType: 8, data: 'nota' };

test('elements, text and the attributes a document needs; nothing that loads from elsewhere', async () => {
  const cases = [
    ['text is escaped', [el('p', {}, 'a < b & "c"')], '<p>a &lt; b &amp; &quot;c&quot;</p>'],
    ['a link keeps its address, and attribute values are escaped',
      [el('a', { href: 'https://example.org/?a=1&b="2"', title: 'vai' }, 'x')],
      '<a href="https://example.org/?a=1&amp;b=&quot;2&quot;" title="vai">x</a>'],
    ['table cells keep their alignment and span', [el('td', { align: 'center', colspan: '2', onclick: 'x()' }, '1')],
      '<td align="center" colspan="2">1</td>'],
    ['a numbered list keeps its start', [el('ol', { start: '3' }, el('li', {}, 'tre'))], '<ol start="3"><li>tre</li></ol>'],
    ['void elements are not closed', [el('p', {}, 'a', el('br'), 'b'), el('hr')], '<p>a<br>b</p><hr>'],
    ['a remote image becomes its alternative text', [el('p', {}, el('img', { src: 'https://tracker.example/p.png', alt: 'Grafico' }))],
      '<p>Grafico</p>'],
    ['a relative image without alternative text goes', [el('img', { src: 'foto.png' })], ''],
    ['an image inside the document stays', [el('img', { src: 'data:image/png;base64,AAAA', alt: 'punto', srcset: 'https://x/2.png 2x' })],
      '<img src="data:image/png;base64,AAAA" alt="punto">'],
    ['media and drawings are left out whole', [el('video', { src: 'https://x/v.mp4' }, 'testo'), el('svg', {}, el('image', { href: 'https://x/i.png' })), el('audio', {}, el('source', { src: 'https://x/a.ogg' }))], ''],
    ['an attribute that loads is dropped from every other element', [el('table', { background: 'https://x/bg.png' }, el('tr', {}, el('td', { background: 'https://x/c.png' }, '1')))],
      '<table><tr><td>1</td></tr></table>'],
    ['comments are not written', [el('p', {}, comment, 'x')], '<p>x</p>'],
    ['a line feed that opens a code block survives being parsed again', [el('pre', {}, '\nriga')], '<pre>\n\nriga</pre>'],
  ];
  for (const [name, nodes, want] of cases) assert.equal(await documentHtml(nodes), want, name);
});

test('the formatted copy carries the fixed styles on its elements, and says it is UTF-8', async () => {
  const nodes = [
    el('h1', {}, 'Piano'),
    el('ul', {}, el('li', {}, 'uno')),
    el('pre', {}, el('code', {}, 'x = 1')),
    el('p', {}, el('a', { href: 'https://example.org' }, 'sito'), ' e ', el('strong', {}, 'forte')),
  ];
  const html = await formattedCopy(nodes);
  assert.equal(html, '<meta charset="utf-8">'
    + `<h1 style="${INLINE_STYLES.h1}">Piano</h1>`
    + `<ul style="${INLINE_STYLES.ul}"><li style="${INLINE_STYLES.li}">uno</li></ul>`
    + `<pre style="${INLINE_STYLES.pre}"><code style="${INLINE_STYLES.code}">x = 1</code></pre>`
    + `<p style="${INLINE_STYLES.p}"><a href="https://example.org">sito</a> e <strong>forte</strong></p>`);
  // Written a node per task, as the page writes a long document, it is the same.
  const stepped = async (items, write) => {
    for (const item of items) {
      await new Promise((resolve) => { setTimeout(resolve, 0); });
      write(item);
    }
  };
  assert.equal(await formattedCopy(nodes, stepped), html);
  for (const style of Object.values(INLINE_STYLES)) {
    assert.doesNotMatch(style, /#1597aa|#22b8cb|#14304f|var\(|ui-monospace|system-ui/, 'no app colour or font');
  }
});

test('the standalone page: UTF-8, an escaped title from the first heading, its own style sheet only', async () => {
  const page = await standaloneHtml([el('h1', {}, 'Relazione <Q3> & "vendite"'), el('p', {}, 'testo')], 'Relazione <Q3> & "vendite"');
  assert.match(page, /^<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">\n/);
  assert.equal(/<title>(.*)<\/title>/.exec(page)[1], 'Relazione &lt;Q3&gt; &amp; &quot;vendite&quot;');
  assert.match(page, /<article>\n<h1>Relazione &lt;Q3&gt; &amp; &quot;vendite&quot;<\/h1><p>testo<\/p>\n<\/article>/);
  assert.match(page, /@media print \{/);
  assert.doesNotMatch(page, /<script|<link|\bsrc=|@import|url\(/i);
  assert.doesNotMatch(page, / style="/, 'the page styles itself through its style sheet');
});

test('the title of an exported page', () => {
  const cases = [
    ['Piano   di\n lavoro ', 'Piano di lavoro'],
    ['', 'Norvex'],
    ['   ', 'Norvex'],
    [null, 'Norvex'],
  ];
  for (const [heading, want] of cases) assert.equal(documentTitle(heading), want, String(heading));
});
