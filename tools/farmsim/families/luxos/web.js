// The LuxOS HTTP service on port 8080, as far as the agent uses it: the log download.
import { errorPage } from '../../lib/web-server.js';
import { elapsedSeconds } from './state.js';

export const LOG_PATHS = ['/log/download'];
const LOG_FILE = 'current/luxminer.log';

const MESSAGES = [
  'INFO  [luxminer::pool] share accepted by pool 0',
  'INFO  [luxminer::tuner] board 0 holding profile',
  'DEBUG [luxminer::fan] fan speed 20%',
  'INFO  [luxminer::pool] new job from pool 0',
  'WARN  [luxminer::temp] board 1 inlet warming',
];

// The firmware's own log: one line per minute of uptime (at least 40), newest last.
export function defaultLog(state, now) {
  const uptime = elapsedSeconds(state, now);
  const count = Math.max(40, Math.min(500, Math.floor(uptime / 60)));
  const start = Math.floor(now / 1000) - count * 60;
  const lines = [];
  for (let i = 0; i < count; i++) {
    const stamp = new Date((start + i * 60) * 1000).toISOString().replace('T', ' ').replace(/\.\d+Z$/, '');
    lines.push(`${stamp} ${MESSAGES[i % MESSAGES.length]}`);
  }
  return `${lines.join('\n')}\n`;
}

export function handleWeb(state, request, { now }) {
  if (request.path === '/log/download' && request.method === 'GET' && request.query.get('file') === LOG_FILE) {
    return { status: 200, contentType: 'text/plain', body: state.log ?? defaultLog(state, now) };
  }
  return { status: 404, body: errorPage(404) };
}
