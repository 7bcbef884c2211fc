// A small JSON Schema checker for what the firmware's OpenAPI descriptions use: type (one or a
// list), enum, minimum/maximum, properties, required, additionalProperties, items (a schema or
// false), prefixItems, oneOf, allOf and local $ref. Answers the first problem found as
// "<path>: <problem>", or null when the value fits.

function typeOf(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'array';
  if (Number.isInteger(value)) return 'integer';
  return typeof value;
}

function fitsType(value, type) {
  const actual = typeOf(value);
  return actual === type || (type === 'number' && actual === 'integer');
}

function resolve(root, ref) {
  if (!ref.startsWith('#/')) throw new Error(`only local references are supported: ${ref}`);
  return ref
    .slice(2)
    .split('/')
    .reduce((node, key) => {
      if (!node || !(key in node)) throw new Error(`unresolved reference ${ref}`);
      return node[key];
    }, root);
}

export function checkSchema(value, schema, { root = schema, path = '$' } = {}) {
  if (schema === true || schema === undefined) return null;
  if (schema === false) return `${path}: not allowed`;
  if (schema.$ref) return checkSchema(value, resolve(root, schema.$ref), { root, path });
  for (const part of schema.allOf ?? []) {
    const problem = checkSchema(value, part, { root, path });
    if (problem) return problem;
  }
  if (schema.oneOf) {
    const fitting = schema.oneOf.filter((option) => checkSchema(value, option, { root, path }) === null);
    if (fitting.length > 1) return `${path}: fits more than one form`;
    if (fitting.length === 0) {
      // The form whose type fits tells what is wrong inside the value.
      const problems = schema.oneOf.map((option) => checkSchema(value, option, { root, path }));
      return problems.find((p) => !p.startsWith(`${path}: expected`)) ?? problems[0];
    }
  }
  if (schema.type !== undefined) {
    const types = Array.isArray(schema.type) ? schema.type : [schema.type];
    if (!types.some((type) => fitsType(value, type))) return `${path}: expected ${types.join(' or ')}, got ${typeOf(value)}`;
  }
  if (schema.enum && !schema.enum.includes(value)) return `${path}: ${JSON.stringify(value)} is not one of ${schema.enum.join(', ')}`;
  if (typeof value === 'number') {
    if (schema.minimum !== undefined && value < schema.minimum) return `${path}: below ${schema.minimum}`;
    if (schema.maximum !== undefined && value > schema.maximum) return `${path}: above ${schema.maximum}`;
  }
  if (typeOf(value) === 'object') {
    for (const key of schema.required ?? []) if (!(key in value)) return `${path}: ${key} is missing`;
    for (const [key, member] of Object.entries(value)) {
      const known = schema.properties && key in schema.properties;
      const rule = known ? schema.properties[key] : schema.additionalProperties;
      const problem = checkSchema(member, rule, { root, path: `${path}.${key}` });
      if (problem) return problem;
    }
  }
  if (Array.isArray(value)) {
    const prefix = schema.prefixItems ?? [];
    for (let i = 0; i < value.length; i++) {
      const rule = i < prefix.length ? prefix[i] : schema.items;
      const problem = checkSchema(value[i], rule, { root, path: `${path}[${i}]` });
      if (problem) return problem;
    }
  }
  return null;
}
