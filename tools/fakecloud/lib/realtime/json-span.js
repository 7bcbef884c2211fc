// Finds the raw text of a member inside a JSON document that is already known to be valid, so
// that publication data is recorded and forwarded byte for byte as the client sent it.
const WHITESPACE = new Set([' ', '\t', '\n', '\r']);

function skipWhitespace(text, i) {
    while (i < text.length && WHITESPACE.has(text[i])) i++;
    return i;
}

function skipString(text, i) {
    for (i += 1; i < text.length; i++) {
        if (text[i] === '\\') i++;
        else if (text[i] === '"') return i + 1;
    }
    return i;
}

function skipValue(text, i) {
    i = skipWhitespace(text, i);
    const first = text[i];
    if (first === '"') return skipString(text, i);
    if (first === '{' || first === '[') {
        let depth = 0;
        while (i < text.length) {
            const c = text[i];
            if (c === '"') {
                i = skipString(text, i);
                continue;
            }
            if (c === '{' || c === '[') depth++;
            else if ((c === '}' || c === ']') && --depth === 0) return i + 1;
            i++;
        }
        return i;
    }
    while (i < text.length && !',}] \t\n\r'.includes(text[i])) i++;
    return i;
}

// Span [start, end) of the member `key` of the object starting at `from`; the last one wins,
// as with JSON.parse. Null when absent or not an object.
function memberSpan(text, from, key) {
    let i = skipWhitespace(text, from);
    if (text[i] !== '{') return null;
    i++;
    let found = null;
    for (;;) {
        i = skipWhitespace(text, i);
        if (i >= text.length || text[i] === '}') return found;
        const keyStart = i;
        i = skipString(text, i);
        const name = JSON.parse(text.slice(keyStart, i));
        i = skipWhitespace(text, i) + 1; // the colon
        const valueStart = skipWhitespace(text, i);
        i = skipValue(text, valueStart);
        if (name === key) found = { start: valueStart, end: i };
        i = skipWhitespace(text, i);
        if (text[i] === ',') i++;
    }
}

export function rawMember(text, path) {
    let span = { start: 0, end: text.length };
    for (const key of path) {
        span = memberSpan(text, span.start, key);
        if (!span) return undefined;
    }
    return text.slice(span.start, span.end);
}
