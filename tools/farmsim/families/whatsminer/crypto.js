// The firmware's side of the write cryptography. md5-crypt is what `openssl passwd -1` prints
// (the command line tool, so the simulator shares no code with the agent's library); SHA-256,
// AES-256-ECB and base64 come from node:crypto. Plain texts are zero-padded to whole blocks.
import { execFile } from 'node:child_process';
import { createCipheriv, createDecipheriv, createHash } from 'node:crypto';

const hashes = new Map();

// The hash field of md5-crypt(phrase, salt), remembered: a key is asked for at every write.
export function md5CryptHash(phrase, salt) {
  const key = `${salt}\u0000${phrase}`;
  if (!hashes.has(key)) {
    const hashing = new Promise((resolve, reject) => {
      const child = execFile('openssl', ['passwd', '-1', '-salt', salt, '-stdin'], (error, stdout) => {
        if (error) reject(new Error(`openssl passwd failed: ${error.message}`));
        else resolve(stdout.trim().split('$')[3]);
      });
      child.stdin.end(phrase);
    });
    hashes.set(key, hashing);
    hashing.catch(() => hashes.delete(key));
    if (hashes.size > 10000) hashes.delete(hashes.keys().next().value);
  }
  return hashes.get(key);
}

export function sha256(text) {
  return createHash('sha256').update(text).digest();
}

function zeroPadded(buffer) {
  const padded = Buffer.alloc(Math.ceil(buffer.length / 16) * 16);
  buffer.copy(padded);
  return padded;
}

export function seal(aesKey, plain) {
  const cipher = createCipheriv('aes-256-ecb', aesKey, null).setAutoPadding(false);
  return Buffer.concat([cipher.update(zeroPadded(Buffer.from(plain))), cipher.final()]).toString('base64');
}

// The plain text, or null when the text is not base64 of whole blocks.
export function open(aesKey, sealed) {
  const bytes = Buffer.from(String(sealed), 'base64');
  if (bytes.length === 0 || bytes.length % 16 !== 0) return null;
  const decipher = createDecipheriv('aes-256-ecb', aesKey, null).setAutoPadding(false);
  const plain = Buffer.concat([decipher.update(bytes), decipher.final()]);
  let end = plain.length;
  while (end > 0 && plain[end - 1] === 0) end--;
  return plain.subarray(0, end).toString('utf8');
}

// API 3: the first 8 characters of base64(SHA-256(command + password + salt + ts)), and the
// digest that keys the encrypted parameters.
export function api3Token(command, password, salt, ts) {
  const digest = sha256(`${command}${password}${salt}${ts}`);
  return { token: digest.toString('base64').slice(0, 8), digest };
}
