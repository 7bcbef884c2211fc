// The LuxOS login: one session at a time, opened by "logon", closed by "logoff" with its id or
// by "kill", and ended by itself after `sessionTimeoutMs` without a command that used it.
import { randomBytes } from 'node:crypto';

const ID_LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';

function newSessionId() {
  return [...randomBytes(8)].map((byte) => ID_LETTERS[byte % ID_LETTERS.length]).join('');
}

// The open session, after ending one that has been idle too long.
export function openSession(state, now) {
  if (state.session && now - state.session.lastUsed > state.sessionTimeoutMs) state.session = null;
  return state.session;
}

// A new session id, or null while another session is open.
export function logon(state, now) {
  if (openSession(state, now)) return null;
  state.session = { id: newSessionId(), lastUsed: now };
  return state.session.id;
}

export function logoff(state, id, now) {
  const session = openSession(state, now);
  if (!session || session.id !== id) return false;
  state.session = null;
  return true;
}

export function kill(state) {
  const had = state.session !== null;
  state.session = null;
  return had;
}

// True when `id` is the open session's; using it keeps the session alive.
export function useSession(state, id, now) {
  const session = openSession(state, now);
  if (!session || session.id !== id) return false;
  session.lastUsed = now;
  return true;
}
