// The schema language, read into a table of types:
//   { kind: 'object'|'interface'|'input'|'enum'|'union'|'scalar', name, fields, values, members, interfaces }
// fields: Map(name -> { name, type, args: Map(name -> { name, type, defaultValue }) }).
import { readFileSync } from 'node:fs';
import { Cursor, parseTypeRef } from './lexer.js';

const BUILT_IN_SCALARS = ['String', 'Int', 'Float', 'Boolean', 'ID'];

function skipDescription(cursor) {
  cursor.skip('string');
}

function skipDirectives(cursor) {
  while (cursor.skip('@')) {
    cursor.name();
    if (cursor.skip('(')) {
      let depth = 1;
      while (depth > 0) {
        const token = cursor.next();
        if (token.kind === '(') depth++;
        if (token.kind === ')') depth--;
        if (token.kind === 'eof') return;
      }
    }
  }
}

// Default values are kept as their token text; the simulator never needs them.
function skipValue(cursor) {
  const token = cursor.next();
  if (token.kind === '[' || token.kind === '{') {
    const close = token.kind === '[' ? ']' : '}';
    while (!cursor.is(close) && !cursor.is('eof')) {
      if (token.kind === '{') {
        cursor.name();
        cursor.expect(':');
      }
      skipValue(cursor);
    }
    cursor.expect(close);
  }
  return token.value;
}

function parseArguments(cursor) {
  const args = new Map();
  if (!cursor.skip('(')) return args;
  while (!cursor.skip(')')) {
    skipDescription(cursor);
    const name = cursor.name();
    cursor.expect(':');
    const type = parseTypeRef(cursor);
    const defaultValue = cursor.skip('=') ? skipValue(cursor) : undefined;
    skipDirectives(cursor);
    args.set(name, { name, type, defaultValue });
  }
  return args;
}

function parseFields(cursor, withArguments) {
  const fields = new Map();
  cursor.expect('{');
  while (!cursor.skip('}')) {
    skipDescription(cursor);
    const name = cursor.name();
    const args = withArguments ? parseArguments(cursor) : new Map();
    cursor.expect(':');
    const type = parseTypeRef(cursor);
    const defaultValue = cursor.skip('=') ? skipValue(cursor) : undefined;
    skipDirectives(cursor);
    fields.set(name, { name, type, args, defaultValue });
  }
  return fields;
}

export function parseSchema(text) {
  const cursor = new Cursor(text);
  const types = new Map(BUILT_IN_SCALARS.map((name) => [name, { kind: 'scalar', name }]));
  const roots = { query: 'Query', mutation: 'Mutation', subscription: 'Subscription' };
  while (!cursor.is('eof')) {
    skipDescription(cursor);
    const keyword = cursor.name();
    if (keyword === 'schema') {
      cursor.expect('{');
      while (!cursor.skip('}')) {
        const operation = cursor.name();
        cursor.expect(':');
        roots[operation] = cursor.name();
      }
      continue;
    }
    if (keyword === 'directive') {
      cursor.expect('@');
      cursor.name();
      parseArguments(cursor);
      cursor.skip('name', 'repeatable');
      cursor.expect('name', 'on');
      cursor.skip('|');
      do cursor.name();
      while (cursor.skip('|'));
      continue;
    }
    const name = cursor.name();
    if (keyword === 'scalar') {
      skipDirectives(cursor);
      types.set(name, { kind: 'scalar', name });
    } else if (keyword === 'enum') {
      skipDirectives(cursor);
      const values = [];
      cursor.expect('{');
      while (!cursor.skip('}')) {
        skipDescription(cursor);
        values.push(cursor.name());
        skipDirectives(cursor);
      }
      types.set(name, { kind: 'enum', name, values });
    } else if (keyword === 'union') {
      skipDirectives(cursor);
      cursor.expect('=');
      cursor.skip('|');
      const members = [cursor.name()];
      while (cursor.skip('|')) members.push(cursor.name());
      types.set(name, { kind: 'union', name, members });
    } else if (keyword === 'input') {
      skipDirectives(cursor);
      types.set(name, { kind: 'input', name, fields: parseFields(cursor, false) });
    } else if (keyword === 'type' || keyword === 'interface') {
      const interfaces = [];
      if (cursor.skip('name', 'implements')) {
        cursor.skip('&');
        interfaces.push(cursor.name());
        while (cursor.skip('&')) interfaces.push(cursor.name());
      }
      skipDirectives(cursor);
      const kind = keyword === 'type' ? 'object' : 'interface';
      types.set(name, { kind, name, interfaces, fields: parseFields(cursor, true) });
    } else {
      throw new Error(`schema: unknown definition ${keyword}`);
    }
  }
  return { types, roots };
}

export function loadSchema(file) {
  return parseSchema(readFileSync(file, 'utf8'));
}

// The object types a value of `typeName` may have.
export function possibleTypes(schema, typeName) {
  const type = schema.types.get(typeName);
  if (!type) return [];
  if (type.kind === 'object') return [typeName];
  if (type.kind === 'union') return type.members;
  if (type.kind === 'interface') {
    return [...schema.types.values()].filter((t) => t.kind === 'object' && t.interfaces.includes(typeName)).map((t) => t.name);
  }
  return [];
}
