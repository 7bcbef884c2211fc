// Request documents: one operation (query or mutation, or a bare selection set) with its
// variable definitions, fields with arguments and inline fragments.
import { Cursor, GraphqlSyntaxError, parseTypeRef } from './lexer.js';

function where(token) {
  return { line: token.line, column: token.column };
}

function parseValue(cursor, constant) {
  const token = cursor.peek();
  if (cursor.skip('$')) {
    if (constant) throw new GraphqlSyntaxError('Unexpected variable in a constant value.', where(token));
    return { kind: 'variable', name: cursor.name(), ...where(token) };
  }
  if (cursor.skip('[')) {
    const values = [];
    while (!cursor.skip(']')) values.push(parseValue(cursor, constant));
    return { kind: 'list', values, ...where(token) };
  }
  if (cursor.skip('{')) {
    const fields = [];
    while (!cursor.skip('}')) {
      const name = cursor.name();
      cursor.expect(':');
      fields.push({ name, value: parseValue(cursor, constant) });
    }
    return { kind: 'object', fields, ...where(token) };
  }
  cursor.next();
  if (token.kind === 'int' || token.kind === 'float' || token.kind === 'string') return { kind: token.kind, value: token.value, ...where(token) };
  if (token.kind === 'name') {
    if (token.value === 'true' || token.value === 'false') return { kind: 'boolean', value: token.value === 'true', ...where(token) };
    if (token.value === 'null') return { kind: 'null', ...where(token) };
    return { kind: 'enum', value: token.value, ...where(token) };
  }
  throw new GraphqlSyntaxError(`Unexpected "${token.value || '<EOF>'}".`, where(token));
}

function parseSelectionSet(cursor) {
  cursor.expect('{');
  const selection = [];
  while (!cursor.skip('}')) {
    const token = cursor.peek();
    if (cursor.skip('...')) {
      if (!cursor.skip('name', 'on')) {
        throw new GraphqlSyntaxError('Named fragments are not supported here.', where(token));
      }
      const typeCondition = cursor.name();
      selection.push({ kind: 'inline', typeCondition, selection: parseSelectionSet(cursor), ...where(token) });
      continue;
    }
    let name = cursor.name();
    let alias = null;
    if (cursor.skip(':')) {
      alias = name;
      name = cursor.name();
    }
    const args = [];
    if (cursor.skip('(')) {
      while (!cursor.skip(')')) {
        const argToken = cursor.peek();
        const argName = cursor.name();
        cursor.expect(':');
        args.push({ name: argName, value: parseValue(cursor, false), ...where(argToken) });
      }
    }
    const inner = cursor.is('{') ? parseSelectionSet(cursor) : null;
    selection.push({ kind: 'field', name, alias, args, selection: inner, ...where(token) });
  }
  return selection;
}

export function parseDocument(text) {
  const cursor = new Cursor(text);
  let operation = 'query';
  const variables = [];
  if (cursor.is('name')) {
    operation = cursor.name();
    if (!['query', 'mutation', 'subscription'].includes(operation)) {
      throw new GraphqlSyntaxError(`Unexpected "${operation}".`, where(cursor.tokens[0]));
    }
    if (cursor.is('name')) cursor.name();
    if (cursor.skip('(')) {
      while (!cursor.skip(')')) {
        const token = cursor.peek();
        cursor.expect('$');
        const name = cursor.name();
        cursor.expect(':');
        const type = parseTypeRef(cursor);
        const defaultValue = cursor.skip('=') ? parseValue(cursor, true) : undefined;
        variables.push({ name, type, defaultValue, ...where(token) });
      }
    }
  }
  const selection = parseSelectionSet(cursor);
  if (!cursor.is('eof')) {
    const token = cursor.peek();
    throw new GraphqlSyntaxError('Only one operation per document is supported here.', where(token));
  }
  return { operation, variables, selection };
}
