// IPv4 helpers for handing out loopback addresses to simulated miners.

export function parseIPv4(text) {
  const parts = String(text).split('.');
  if (parts.length !== 4) throw new Error(`not an IPv4 address: ${text}`);
  let value = 0;
  for (const part of parts) {
    if (!/^\d{1,3}$/.test(part) || Number(part) > 255) throw new Error(`not an IPv4 address: ${text}`);
    value = value * 256 + Number(part);
  }
  return value;
}

export function formatIPv4(value) {
  return [value >>> 24, (value >>> 16) & 255, (value >>> 8) & 255, value & 255].join('.');
}

export function isLoopback(text) {
  try {
    return parseIPv4(text) >>> 24 === 127;
  } catch {
    return false;
  }
}

// Host addresses only: a last octet of 0 or 255 looks like a network or broadcast
// address to people reading logs, so those are skipped even inside 127/8.
function isUsableHost(value) {
  const last = value & 255;
  return last !== 0 && last !== 255;
}

export function* loopbackAddresses(base) {
  let value = parseIPv4(base);
  if (value >>> 24 !== 127) throw new Error(`base address ${base} is not in 127.0.0.0/8`);
  for (; value >>> 24 === 127; value++) {
    if (isUsableHost(value)) yield formatIPv4(value);
  }
}
