// Validation of a request document against the schema, and coercion of its variables, as a
// GraphQL server does before running anything. Errors are { message, locations }.
import { namedType, typeText } from './lexer.js';
import { possibleTypes } from './schema.js';

const INT_RANGE = 2 ** 31;

function isComposite(type) {
  return type && ['object', 'interface', 'union'].includes(type.kind);
}

function isInputType(type) {
  return type && ['scalar', 'enum', 'input'].includes(type.kind);
}

// Whether a variable of `variableType` may stand where `locationType` is expected.
function compatible(variableType, locationType) {
  if (locationType.nonNull) return Boolean(variableType.nonNull) && compatible(variableType.nonNull, locationType.nonNull);
  if (variableType.nonNull) return compatible(variableType.nonNull, locationType);
  if (locationType.list) return Boolean(variableType.list) && compatible(variableType.list, locationType.list);
  if (variableType.list) return false;
  return variableType.name === locationType.name;
}

function scalarProblem(name, value) {
  switch (name) {
    case 'String':
      return typeof value === 'string' ? null : 'expected a String';
    case 'ID':
      return typeof value === 'string' || Number.isInteger(value) ? null : 'expected an ID';
    case 'Int':
      return Number.isInteger(value) && value >= -INT_RANGE && value < INT_RANGE ? null : 'expected an Int';
    case 'Float':
      return typeof value === 'number' && Number.isFinite(value) ? null : 'expected a Float';
    case 'Boolean':
      return typeof value === 'boolean' ? null : 'expected a Boolean';
    default:
      return null; // custom scalars (Timestamp, Void) take any value
  }
}

// A variable's JSON value checked against its type; answers a problem text or null.
export function inputProblem(schema, value, type, path = '') {
  if (type.nonNull) {
    if (value === null || value === undefined) return `${path || 'value'}: expected non-nullable type "${typeText(type)}" not to be null`;
    return inputProblem(schema, value, type.nonNull, path);
  }
  if (value === null || value === undefined) return null;
  if (type.list) {
    const values = Array.isArray(value) ? value : [value];
    for (let i = 0; i < values.length; i++) {
      const problem = inputProblem(schema, values[i], type.list, `${path}[${i}]`);
      if (problem) return problem;
    }
    return null;
  }
  const named = schema.types.get(type.name);
  const at = path || 'value';
  if (named.kind === 'scalar') {
    const problem = scalarProblem(named.name, value);
    return problem ? `${at}: ${problem}, found ${JSON.stringify(value)}` : null;
  }
  if (named.kind === 'enum') {
    return typeof value === 'string' && named.values.includes(value)
      ? null
      : `${at}: enumeration type "${named.name}" does not contain the value ${JSON.stringify(value)}`;
  }
  if (named.kind === 'input') {
    if (typeof value !== 'object' || Array.isArray(value)) return `${at}: expected an object of type "${named.name}"`;
    for (const key of Object.keys(value)) {
      if (!named.fields.has(key)) return `${at}: unknown field "${key}" of type "${named.name}"`;
    }
    for (const field of named.fields.values()) {
      const problem = inputProblem(schema, value[field.name], field.type, path ? `${path}.${field.name}` : field.name);
      if (problem) return problem;
    }
    return null;
  }
  return `${at}: "${named.name}" is not an input type`;
}

class Validation {
  constructor(schema, document) {
    this.schema = schema;
    this.document = document;
    this.errors = [];
    this.usages = []; // { name, type, node, hasDefault }
  }

  fail(message, node) {
    this.errors.push({ message, locations: [{ line: node.line, column: node.column }] });
  }

  // `shown` is the type named in messages: the argument's whole type.
  literal(node, type, shown = type) {
    if (node.kind === 'variable') {
      this.usages.push({ name: node.name, type, node });
      return;
    }
    if (type.nonNull) {
      if (node.kind === 'null') this.fail(`Expected type "${typeText(shown)}", found null.`, node);
      else this.literal(node, type.nonNull, shown);
      return;
    }
    if (node.kind === 'null') return;
    if (type.list) {
      for (const value of node.kind === 'list' ? node.values : [node]) this.literal(value, type.list, shown);
      return;
    }
    const named = this.schema.types.get(type.name);
    const wrong = () => this.fail(`Expected type "${typeText(shown)}", found ${node.value ?? node.kind}.`, node);
    if (named.kind === 'enum') {
      if (node.kind !== 'enum' || !named.values.includes(node.value)) wrong();
    } else if (named.kind === 'input') {
      if (node.kind !== 'object') return wrong();
      for (const field of node.fields) {
        const def = named.fields.get(field.name);
        if (!def) this.fail(`Unknown field "${field.name}" of input type "${named.name}".`, node);
        else this.literal(field.value, def.type);
      }
    } else {
      const fits = {
        String: ['string'],
        ID: ['string', 'int'],
        Int: ['int'],
        Float: ['int', 'float'],
        Boolean: ['boolean'],
      }[named.name];
      if (fits && !fits.includes(node.kind)) wrong();
    }
  }

  selection(parentName, nodes) {
    const parent = this.schema.types.get(parentName);
    for (const node of nodes) {
      if (node.kind === 'inline') {
        const condition = this.schema.types.get(node.typeCondition);
        if (!isComposite(condition)) {
          this.fail(`Unknown type "${node.typeCondition}".`, node);
          continue;
        }
        const fits = possibleTypes(this.schema, node.typeCondition).some((t) => possibleTypes(this.schema, parentName).includes(t));
        if (!fits) {
          this.fail(`Fragment cannot be spread here as objects of type "${parentName}" can never be of type "${node.typeCondition}".`, node);
          continue;
        }
        this.selection(node.typeCondition, node.selection);
        continue;
      }
      if (node.name === '__typename') {
        if (node.args.length || node.selection) this.fail('Field "__typename" takes no arguments or subfields.', node);
        continue;
      }
      const field = parent.fields?.get(node.name);
      if (!field) {
        this.fail(`Unknown field "${node.name}" on type "${parentName}".`, node);
        continue;
      }
      for (const arg of node.args) {
        const def = field.args.get(arg.name);
        if (!def) this.fail(`Unknown argument "${arg.name}" on field "${parentName}.${node.name}".`, arg);
        else if (arg.value.kind === 'variable') this.usages.push({ name: arg.value.name, type: def.type, node: arg.value, hasDefault: def.defaultValue !== undefined });
        else this.literal(arg.value, def.type);
      }
      for (const def of field.args.values()) {
        if (def.type.nonNull && def.defaultValue === undefined && !node.args.some((a) => a.name === def.name)) {
          this.fail(`Field "${node.name}" argument "${def.name}" of type "${typeText(def.type)}" is required but not provided.`, node);
        }
      }
      const result = this.schema.types.get(namedType(field.type));
      if (isComposite(result) && !node.selection) this.fail(`Field "${node.name}" of type "${typeText(field.type)}" must have a selection of subfields.`, node);
      else if (!isComposite(result) && node.selection) this.fail(`Field "${node.name}" must not have a selection since type "${typeText(field.type)}" has no subfields.`, node);
      else if (node.selection) this.selection(result.name, node.selection);
    }
  }

  variables() {
    const defined = new Map();
    for (const def of this.document.variables) {
      if (defined.has(def.name)) this.fail(`There can be only one variable named "$${def.name}".`, def);
      defined.set(def.name, def);
      const type = this.schema.types.get(namedType(def.type));
      if (!type) this.fail(`Unknown type "${namedType(def.type)}".`, def);
      else if (!isInputType(type)) this.fail(`Variable "$${def.name}" cannot be non-input type "${typeText(def.type)}".`, def);
    }
    const used = new Set();
    for (const usage of this.usages) {
      used.add(usage.name);
      const def = defined.get(usage.name);
      if (!def) {
        this.fail(`Variable "$${usage.name}" is not defined.`, usage.node);
        continue;
      }
      if (!this.schema.types.has(namedType(def.type))) continue;
      let variableType = def.type;
      const hasDefault = (def.defaultValue && def.defaultValue.kind !== 'null') || usage.hasDefault;
      if (usage.type.nonNull && !variableType.nonNull && hasDefault) variableType = { nonNull: variableType };
      if (!compatible(variableType, usage.type)) {
        this.fail(`Variable "$${usage.name}" of type "${typeText(def.type)}" used in position expecting type "${typeText(usage.type)}".`, usage.node);
      }
    }
    for (const def of this.document.variables) {
      if (!used.has(def.name)) this.fail(`Variable "$${def.name}" is never used.`, def);
    }
  }
}

// { errors } for a document that cannot run against the schema, else { rootType }.
export function validateDocument(schema, document) {
  const rootType = schema.roots[document.operation];
  if (!rootType || !schema.types.has(rootType)) {
    return { errors: [{ message: `Schema is not configured for ${document.operation}s.`, locations: [{ line: 1, column: 1 }] }] };
  }
  const validation = new Validation(schema, document);
  validation.selection(rootType, document.selection);
  validation.variables();
  return validation.errors.length ? { errors: validation.errors } : { rootType };
}

// The request's variable values checked against their definitions: { values } or { errors }.
export function coerceVariables(schema, document, provided) {
  if (provided !== null && provided !== undefined && (typeof provided !== 'object' || Array.isArray(provided))) {
    return { errors: [{ message: 'Variables must be an object.' }] };
  }
  const values = {};
  const errors = [];
  for (const def of document.variables) {
    const given = provided?.[def.name];
    if (given === undefined && def.defaultValue !== undefined) continue;
    const problem = inputProblem(schema, given, def.type);
    if (problem) {
      errors.push({ message: `Variable "$${def.name}" got an invalid value: ${problem}`, locations: [{ line: def.line, column: def.column }] });
    } else if (given !== undefined) values[def.name] = given;
  }
  return errors.length ? { errors } : { values };
}
