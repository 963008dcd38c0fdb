// marked matches its rules, which begin with ^, against the whole rest of the text at every
// step. JavaScriptCore runs some of them (those with nested counted groups, such as the rule for a
// horizontal line) in its interpreter, which tries a pattern at every position of the text and
// fails at each: a text took time growing with the square of its length there (a reply of 94 KB
// took 2 s to render, one of 400 KB over 30 s), though not in other engines. A sticky pattern is
// tried at one position only, which for a pattern whose every alternative begins with ^ is the
// same match: the rules are made sticky, each matched from the start of the text it is given.

// The thematic break's "three or more marks, each followed by spaces or tabs" is a counted group
// with a repeated part inside, which JavaScriptCore leaves to its interpreter too: there, a line of
// marks that is no break, such as "- - - … x" (lists nested on one line), backtracked at a cost
// that made every nested list on it pay for the whole rest of the line, 5 s for a line of 4 KB.
// Written as three marks and then any run of marks, spaces and tabs, it matches the same strings
// with the same groups, and is compiled. Each pair: marked's run (in the block rules, which embed
// the break in several others, and in the list's own break rule), and the same run rewritten.
const BREAK_RUNS = [
  ['(?:-[\\t ]*){3,}', '-[\\t ]*-[\\t ]*-[-\\t ]*'],
  ['(?:_[ \\t]*){3,}', '_[ \\t]*_[ \\t]*_[_ \\t]*'],
  ['(?:\\*[ \\t]*){3,}', '\\*[ \\t]*\\*[ \\t]*\\*[* \\t]*'],
  ['(?:- *){3,}', '- *- *-[- ]*'],
  ['(?:_ *){3,}', '_ *_ *_[_ ]*'],
  ['(?:\\* *){3,}', '\\* *\\* *\\*[* ]*'],
];

function withCompiledBreakRuns(source) {
  return BREAK_RUNS.reduce((rewritten, [run, compiled]) => rewritten.replaceAll(run, compiled), source);
}

class StickyRule extends RegExp {
  exec(text) {
    this.lastIndex = 0;
    return super.exec(text);
  }
}

// Whether every top-level alternative of a pattern's source begins with ^.
export function everyAlternativeAnchored(source) {
  let depth = 0;
  let inClass = false;
  let alternativeStart = true;
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (alternativeStart && depth === 0 && c !== '^') return false;
    alternativeStart = false;
    if (c === '\\') {
      i++;
    } else if (inClass) {
      if (c === ']') inClass = false;
    } else if (c === '[') {
      inClass = true;
    } else if (c === '(') {
      depth++;
    } else if (c === ')') {
      depth--;
    } else if (c === '|' && depth === 0) {
      alternativeStart = true;
    }
  }
  return source.length > 0 && !alternativeStart;
}

function canBeSticky(rule) {
  return !/[gmy]/.test(rule.flags) && everyAlternativeAnchored(rule.source);
}

// The rule as it is matched here: sticky where that gives the same match, its break runs compiled.
// A rule already replaced (here, or by another module's scan) stays.
function matchedHere(rule) {
  if (rule.constructor !== RegExp) return rule;
  const source = withCompiledBreakRuns(rule.source);
  if (canBeSticky(rule)) return new StickyRule(source, `${rule.flags}y`);
  return source === rule.source ? rule : new RegExp(source, rule.flags);
}

// Makes the anchored rules of marked's lexer (marked.Lexer.rules: every flavour of block and
// inline rules, shared by all its renderers) sticky, and compiles the break runs in them and in
// the break rule a list makes for its items' lines. Calling it again changes nothing.
export function makeRulesSticky(marked) {
  for (const flavours of Object.values(marked.Lexer.rules)) {
    for (const rules of Object.values(flavours)) {
      for (const [name, rule] of Object.entries(rules)) {
        if (rule instanceof RegExp) rules[name] = matchedHere(rule);
      }
    }
  }
  // The rules of a list's items, made per list, are shared by all renderers of this marked too.
  const other = new marked.Lexer().tokenizer.rules.other;
  if (typeof other.hrRegex === 'function' && !other.hrRegex.compiledBreakRuns) {
    const makeBreakRule = other.hrRegex;
    other.hrRegex = Object.assign((indent) => {
      const rule = makeBreakRule(indent);
      return new RegExp(withCompiledBreakRuns(rule.source), rule.flags);
    }, { compiledBreakRuns: true });
  }
}
