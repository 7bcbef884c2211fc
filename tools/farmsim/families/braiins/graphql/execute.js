// Running a validated document over a root value. A field's value is either the value itself
// or a function (args, context) returning it (or a promise of it); abstract results name their
// concrete type in `__typename`. A resolver that throws ends the whole answer with data null
// (every root field of the miner's schema is non-null), and the error carries the field's path.
import { namedType } from './lexer.js';
import { possibleTypes } from './schema.js';

export class FieldError extends Error {}

function literalValue(node, variables) {
  switch (node.kind) {
    case 'variable':
      return variables[node.name];
    case 'int':
      return Number.parseInt(node.value, 10);
    case 'float':
      return Number.parseFloat(node.value);
    case 'list':
      return node.values.map((value) => literalValue(value, variables));
    case 'object':
      return Object.fromEntries(node.fields.map((f) => [f.name, literalValue(f.value, variables)]));
    case 'null':
      return null;
    default:
      return node.value;
  }
}

class Execution {
  constructor(schema, variables, context) {
    this.schema = schema;
    this.variables = variables;
    this.context = context;
  }

  concreteType(typeName, value) {
    const type = this.schema.types.get(typeName);
    if (type.kind === 'object') return typeName;
    const named = value?.__typename;
    if (!possibleTypes(this.schema, typeName).includes(named)) {
      throw new FieldError(`the simulator gave no concrete type for ${typeName}`);
    }
    return named;
  }

  async selection(typeName, value, nodes, path, into = {}) {
    const type = this.schema.types.get(typeName);
    for (const node of nodes) {
      if (node.kind === 'inline') {
        if (possibleTypes(this.schema, node.typeCondition).includes(typeName)) {
          await this.selection(typeName, value, node.selection, path, into);
        }
        continue;
      }
      const key = node.alias ?? node.name;
      if (node.name === '__typename') {
        into[key] = typeName;
        continue;
      }
      const field = type.fields.get(node.name);
      let raw = value?.[node.name];
      if (typeof raw === 'function') {
        const args = Object.fromEntries(node.args.map((arg) => [arg.name, literalValue(arg.value, this.variables)]));
        try {
          raw = await raw.call(value, args, this.context);
        } catch (error) {
          error.path ??= [...path, key];
          error.location ??= { line: node.line, column: node.column };
          throw error;
        }
      }
      into[key] = await this.complete(raw, field.type, node.selection, [...path, key]);
    }
    return into;
  }

  async complete(value, type, nodes, path) {
    if (type.nonNull) return this.complete(value, type.nonNull, nodes, path);
    if (value === null || value === undefined) return null;
    if (type.list) {
      const items = [];
      for (let i = 0; i < value.length; i++) items.push(await this.complete(value[i], type.list, nodes, [...path, i]));
      return items;
    }
    const named = this.schema.types.get(namedType(type));
    if (!['object', 'interface', 'union'].includes(named.kind)) return value;
    return this.selection(this.concreteType(named.name, value), value, nodes, path);
  }
}

// { data, errors? } as the server answers it.
export async function execute(schema, document, rootType, rootValue, variables, context) {
  const execution = new Execution(schema, variables, context);
  try {
    return { data: await execution.selection(rootType, rootValue, document.selection, []) };
  } catch (error) {
    if (!(error instanceof FieldError)) throw error;
    const entry = { message: error.message };
    if (error.location) entry.locations = [error.location];
    if (error.path) entry.path = error.path;
    return { data: null, errors: [entry] };
  }
}
