// The Avalon web interface on port 80: two form posts that need no login (the password and
// the pools) and the mining program's log behind HTTP Digest. Pages answer small HTML.
import { errorPage } from '../../lib/web-server.js';
import { addEvent } from './state.js';

export const GUARDED_PATHS = ['/updatecglog.cgi'];

const page = (title, text) => ({
  status: 200,
  contentType: 'text/html',
  body: `<html><head><title>${title}</title></head><body><p>${text}</p></body></html>\n`,
});

function changePassword(state, form) {
  const next = form.get('passwd') ?? '';
  if (next === '' || next !== form.get('confirm')) return page('Administration', 'Password not changed.');
  state.password = next;
  addEvent(state, 'password changed');
  return page('Administration', 'Password changed.');
}

// Saved for the mining program's next start, as the firmware asks: "Please reboot miner".
function savePools(state, form) {
  const pools = [1, 2, 3].map((n) => ({ url: form.get(`pool${n}`) ?? '', user: form.get(`worker${n}`) ?? '', pass: form.get(`passwd${n}`) ?? '' }));
  state.savedPools = pools.filter((pool, i) => i === 0 || pool.url !== '');
  addEvent(state, 'pools saved');
  return page('Configuration', 'Please reboot miner to make config work.');
}

function systemLog(state) {
  const lines = [
    `[cgminer] Started cgminer 4.11.1 on ${state.model}`,
    '[cgminer] Probing for an alive pool',
    ...state.pools.map((pool, i) => `[cgminer] Pool ${i} ${pool.url} alive`),
    `[cgminer] MM0 work mode ${state.workMode}`,
  ];
  return { status: 200, contentType: 'text/plain', body: `${lines.join('\n')}\n` };
}

export function handleWeb(state, request) {
  const form = new URLSearchParams(request.body ?? '');
  if (request.path === '/admin.cgi' && request.method === 'POST') return changePassword(state, form);
  if (request.path === '/cgconf.cgi' && request.method === 'POST') return savePools(state, form);
  if (request.path === '/updatecglog.cgi') return systemLog(state);
  return { status: 404, body: errorPage(404) };
}
