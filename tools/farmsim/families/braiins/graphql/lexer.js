// GraphQL tokens for both the schema language and request documents: punctuators, names,
// numbers, strings (with block strings for schema descriptions); commas, white space and
// comments are skipped. Every token knows its line and column for error locations.

export class GraphqlSyntaxError extends Error {
  constructor(message, location) {
    super(message);
    this.location = location;
  }
}

const PUNCTUATORS = new Set(['!', '$', '&', '(', ')', ':', '=', '@', '[', ']', '{', '|', '}']);
const NAME = /[_A-Za-z][_0-9A-Za-z]*/y;
const NUMBER = /-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?/y;

export function tokenize(text) {
  const tokens = [];
  let line = 1;
  let lineStart = 0;
  let i = 0;
  const location = (at) => ({ line, column: at - lineStart + 1 });
  while (i < text.length) {
    const c = text[i];
    if (c === '\n') {
      line++;
      lineStart = ++i;
      continue;
    }
    if (c === ' ' || c === '\t' || c === '\r' || c === ',' || c === '\ufeff') {
      i++;
      continue;
    }
    if (c === '#') {
      while (i < text.length && text[i] !== '\n') i++;
      continue;
    }
    const at = location(i);
    if (text.startsWith('...', i)) {
      tokens.push({ kind: '...', value: '...', ...at });
      i += 3;
      continue;
    }
    if (PUNCTUATORS.has(c)) {
      tokens.push({ kind: c, value: c, ...at });
      i++;
      continue;
    }
    if (text.startsWith('"""', i)) {
      const end = text.indexOf('"""', i + 3);
      if (end < 0) throw new GraphqlSyntaxError('Unterminated string.', at);
      const value = text.slice(i + 3, end);
      for (const ch of value) if (ch === '\n') line++;
      tokens.push({ kind: 'string', value, ...at });
      i = end + 3;
      continue;
    }
    if (c === '"') {
      let value = '';
      let j = i + 1;
      for (; j < text.length && text[j] !== '"'; j++) {
        if (text[j] === '\n') throw new GraphqlSyntaxError('Unterminated string.', at);
        if (text[j] !== '\\') {
          value += text[j];
          continue;
        }
        const escape = text[++j];
        const simple = { '"': '"', '\\': '\\', '/': '/', b: '\b', f: '\f', n: '\n', r: '\r', t: '\t' };
        if (escape in simple) value += simple[escape];
        else if (escape === 'u') {
          value += String.fromCharCode(parseInt(text.slice(j + 1, j + 5), 16));
          j += 4;
        } else throw new GraphqlSyntaxError(`Invalid character escape sequence: \\${escape}.`, at);
      }
      if (j >= text.length) throw new GraphqlSyntaxError('Unterminated string.', at);
      tokens.push({ kind: 'string', value, ...at });
      i = j + 1;
      continue;
    }
    NAME.lastIndex = i;
    const name = NAME.exec(text);
    if (name) {
      tokens.push({ kind: 'name', value: name[0], ...at });
      i += name[0].length;
      continue;
    }
    NUMBER.lastIndex = i;
    const number = NUMBER.exec(text);
    if (number) {
      const isFloat = number[2] !== undefined || number[3] !== undefined;
      tokens.push({ kind: isFloat ? 'float' : 'int', value: number[0], ...at });
      i += number[0].length;
      continue;
    }
    throw new GraphqlSyntaxError(`Unexpected character "${c}".`, at);
  }
  tokens.push({ kind: 'eof', value: '', ...location(i) });
  return tokens;
}

// A cursor over tokens with the helpers both parsers use.
export class Cursor {
  constructor(text) {
    this.tokens = tokenize(text);
    this.at = 0;
  }
  peek(offset = 0) {
    return this.tokens[Math.min(this.at + offset, this.tokens.length - 1)];
  }
  next() {
    const token = this.peek();
    if (token.kind !== 'eof') this.at++;
    return token;
  }
  is(kind, value) {
    const token = this.peek();
    return token.kind === kind && (value === undefined || token.value === value);
  }
  skip(kind, value) {
    if (!this.is(kind, value)) return false;
    this.next();
    return true;
  }
  expect(kind, value) {
    const token = this.peek();
    if (!this.is(kind, value)) {
      const wanted = value ?? kind;
      const found = token.kind === 'eof' ? '<EOF>' : token.value;
      throw new GraphqlSyntaxError(`Expected "${wanted}", found "${found}".`, { line: token.line, column: token.column });
    }
    return this.next();
  }
  name() {
    return this.expect('name').value;
  }
}

// A type reference: Name, [Type], Type!
export function parseTypeRef(cursor) {
  let type;
  if (cursor.skip('[')) {
    type = { list: parseTypeRef(cursor) };
    cursor.expect(']');
  } else {
    type = { name: cursor.name() };
  }
  if (cursor.skip('!')) type = { nonNull: type };
  return type;
}

export function typeText(type) {
  if (type.nonNull) return `${typeText(type.nonNull)}!`;
  if (type.list) return `[${typeText(type.list)}]`;
  return type.name;
}

export function namedType(type) {
  return type.nonNull ? namedType(type.nonNull) : type.list ? namedType(type.list) : type.name;
}
