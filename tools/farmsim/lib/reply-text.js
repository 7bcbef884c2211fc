// Turning reply values into the bytes a (possibly faulty) firmware would send.

// What a family's API handler answers instead of a reply: keep the connection open and never
// answer (HANG), or close it without sending a byte (CLOSE).
export const HANG = Symbol('hang');
export const CLOSE = Symbol('close');

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Old bmminer builds wrote objects of a list back to back without a comma: [{..}{..}].
export function encodeJoined(value) {
  if (Array.isArray(value)) {
    let out = '[';
    value.forEach((element, i) => {
      if (i > 0 && !(isPlainObject(value[i - 1]) && isPlainObject(element))) out += ',';
      out += encodeJoined(element === undefined ? null : element);
    });
    return out + ']';
  }
  if (isPlainObject(value)) {
    const members = Object.entries(value)
      .filter(([, member]) => member !== undefined)
      .map(([key, member]) => `${JSON.stringify(key)}:${encodeJoined(member)}`);
    return `{${members.join(',')}}`;
  }
  return JSON.stringify(value);
}

export const GARBAGE_TEXT = '<<garbled reply>> {"STATUS":[{"STATUS":"S",,, ]] \u0001\u0002 not json';

// Half of the reply, cut on a byte boundary, never empty for a non-empty reply.
export function truncateBytes(buffer) {
  return buffer.subarray(0, Math.max(1, Math.floor(buffer.length / 2)));
}

function joinText(text) {
  try {
    return encodeJoined(JSON.parse(text));
  } catch {
    return text;
  }
}

// Applies a reply-shaping fault to a reply that is either a value (encoded as JSON)
// or a ready text. Answers a Buffer.
export function shapeReply(reply, kind) {
  if (kind === 'garbage') return Buffer.from(GARBAGE_TEXT);
  let text;
  if (typeof reply === 'string') text = kind === 'joined' ? joinText(reply) : reply;
  else if (kind === 'joined') text = encodeJoined(reply);
  else text = JSON.stringify(reply);
  const bytes = Buffer.from(text);
  return kind === 'truncated' ? truncateBytes(bytes) : bytes;
}
