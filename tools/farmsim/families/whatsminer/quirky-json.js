// Replies as a Whatsminer's firmware writes them when `quirks` is on: a comma after the last
// member of every object, line feeds raw inside texts, no comma after the members named in
// `noCommaAfter`, and inf / nan for numbers that are not finite.

function number(value) {
  if (Number.isNaN(value)) return 'nan';
  if (!Number.isFinite(value)) return value > 0 ? 'inf' : '-inf';
  return JSON.stringify(value);
}

export function quirkyJson(value, noCommaAfter = new Set()) {
  if (typeof value === 'number') return number(value);
  if (typeof value === 'string') return JSON.stringify(value).replaceAll('\\n', '\n');
  if (Array.isArray(value)) return `[${value.map((element) => quirkyJson(element, noCommaAfter)).join(',')}]`;
  if (value && typeof value === 'object') {
    const members = Object.entries(value).filter(([, member]) => member !== undefined);
    let out = '{';
    members.forEach(([key, member], i) => {
      out += `${JSON.stringify(key)}:${quirkyJson(member, noCommaAfter)}`;
      const last = i === members.length - 1;
      if (last || !noCommaAfter.has(key)) out += ',';
      else out += ' ';
    });
    return `${out}}`;
  }
  return JSON.stringify(value);
}
