// Reply templates: JSON files with placeholders, rendered per request.
//
//   "{{name}}"        a string that is only a placeholder takes the value itself (number, object...)
//   "a {{name}} b"    a placeholder inside a longer string is interpolated as text
//   "...name": null   an object member with this key splices the members of object `name` here
//   "...name"         an array element with this text splices the elements of array `name` here
//
// Splicing keeps member order, which matters because the real firmware's order is part of its shape.
import { readFileSync } from 'node:fs';

const cache = new Map();
const WHOLE = /^\{\{(\w+)\}\}$/;
const INNER = /\{\{(\w+)\}\}/g;
const SPLICE = /^\.\.\.(\w+)$/;

function lookup(vars, name) {
  if (!(name in vars)) throw new Error(`template variable ${name} is missing`);
  return vars[name];
}

function readCached(path, parse) {
  let value = cache.get(path);
  if (value === undefined) {
    value = parse(readFileSync(path, 'utf8'));
    cache.set(path, value);
  }
  return value;
}

export function loadJsonTemplate(path) {
  return readCached(path, JSON.parse);
}

export function loadTextTemplate(path) {
  return readCached(path, (text) => text);
}

export function renderText(text, vars) {
  return text.replace(INNER, (_, name) => String(lookup(vars, name)));
}

export function render(node, vars) {
  if (typeof node === 'string') {
    const whole = WHOLE.exec(node);
    if (whole) return lookup(vars, whole[1]);
    return renderText(node, vars);
  }
  if (Array.isArray(node)) {
    const out = [];
    for (const element of node) {
      const splice = typeof element === 'string' && SPLICE.exec(element);
      if (splice) out.push(...(lookup(vars, splice[1]) ?? []));
      else out.push(render(element, vars));
    }
    return out;
  }
  if (node !== null && typeof node === 'object') {
    const out = {};
    for (const [key, value] of Object.entries(node)) {
      const splice = SPLICE.exec(key);
      if (splice) Object.assign(out, lookup(vars, splice[1]) ?? {});
      else out[key] = render(value, vars);
    }
    return out;
  }
  return node;
}
