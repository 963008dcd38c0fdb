// marked matches its rules, which begin with ^, against the whole rest of the text at every
// step. JavaScriptCore runs some of them (those with nested counted groups, such as the rule for a
// horizontal line) in its interpreter, which tries a pattern at every position of the text and
// fails at each: a text took time growing with the square of its length there (a reply of 94 KB
// took 2 s to render, one of 400 KB over 30 s), though not in other engines. A sticky pattern is
// tried at one position only, which for a pattern whose every alternative begins with ^ is the
// same match: the rules are made sticky, each matched from the start of the text it is given.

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
  return rule instanceof RegExp && !/[gmy]/.test(rule.flags)
    && everyAlternativeAnchored(rule.source);
}

// Makes the anchored rules of marked's lexer (marked.Lexer.rules: every flavour of block and
// inline rules, shared by all its renderers) sticky. Calling it again changes nothing.
export function makeRulesSticky(marked) {
  for (const flavours of Object.values(marked.Lexer.rules)) {
    for (const rules of Object.values(flavours)) {
      for (const [name, rule] of Object.entries(rules)) {
        if (canBeSticky(rule)) rules[name] = new StickyRule(rule.source, `${rule.flags}y`);
      }
    }
  }
}
