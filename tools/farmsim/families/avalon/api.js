// The miner API (TCP 4028) of Avalon firmware: "version", "pools", "estats" and "stats" from
// the recorded replies, and the "ascset" instructions the agent uses. A command it does not
// know is answered with STATUS "E".
//
// The recordings hold no answer to the network instructions ("0,ip", "0,dns" and their
// settings) nor to "0,reboot,0": those answers are made up in the firmware's shape,
// "ASC 0 set info: IP[D 127.0.18.2 255.0.0.0 127.0.0.1]", "ASC 0 set info: DNS[127.0.0.1]" and
// "ASC 0 set OK".
import { recordedLayouts } from './recordings.js';
import { statusText } from './status-text.js';
import { LAYOUTS, addEvent, isIPv4, reboot } from './state.js';

const DESCRIPTION = 'cgminer 4.11.1';

function status(now, severity, code, msg) {
  return { STATUS: severity, When: Math.floor(now / 1000), Code: code, Msg: msg, Description: DESCRIPTION };
}

const answer = (now, severity, code, msg) => ({ STATUS: [status(now, severity, code, msg)], id: 1 });
const info = (now, msg) => answer(now, 'I', 118, `ASC 0 set info: ${msg}`);
const setOk = (now) => answer(now, 'S', 119, 'ASC 0 set OK');
const setFailed = (now, why) => answer(now, 'E', 120, `ASC 0 set failed: ${why}`);

function elapsedSeconds(state, now) {
  return Math.max(0, Math.floor((now - state.startedAt) / 1000));
}

function macText(state) {
  return LAYOUTS[state.layout].macForm === 'colon' ? state.mac : state.mac.replaceAll(':', '').toLowerCase();
}

function versionReply(state, recorded, now) {
  const reply = structuredClone(recorded.version);
  reply.STATUS[0].When = Math.floor(now / 1000);
  const element = reply.VERSION[0];
  if ('MAC' in element) element.MAC = macText(state);
  return reply;
}

function poolsReply(state, recorded, now) {
  const reply = structuredClone(recorded.pools);
  const template = recorded.pools.POOLS[0];
  reply.STATUS[0].When = Math.floor(now / 1000);
  reply.STATUS[0].Msg = `${state.pools.length} Pool(s)`;
  reply.POOLS = state.pools.map((pool, i) => {
    const host = pool.url.replace(/^[a-z+]+:\/\//, '').replace(/:\d+$/, '');
    const entry = { ...template, POOL: i, URL: pool.url, User: pool.user, Priority: i };
    entry['Stratum URL'] = String(template['Stratum URL']).includes('://') ? pool.url : host;
    entry['Stratum Active'] = i === 0;
    if ('Password' in entry) entry.Password = pool.pass;
    return entry;
  });
  return reply;
}

function estatsReply(state, recorded, now) {
  const reply = structuredClone(recorded.estats);
  const element = reply.STATS[0];
  const elapsed = state.clock === 'recorded' ? null : elapsedSeconds(state, now);
  if (elapsed !== null) {
    reply.STATUS[0].When = Math.floor(now / 1000);
    element.Elapsed = elapsed;
  }
  const key = 'MM ID0' in element ? 'MM ID0' : 'MM ID0:Summary';
  element[key] = statusText(element[key], state, elapsed);
  return reply;
}

function addressReport(state) {
  if (state.network.mode === 'Static') {
    return `IP[S ${state.network.ip} ${state.network.netmask} ${state.network.gateway}]`;
  }
  return `IP[D ${state.address} 255.0.0.0 127.0.0.1]`;
}

function dnsReport(state) {
  const servers = state.network.mode === 'Static' && state.network.dns ? state.network.dns.split(',') : ['127.0.0.1'];
  return `DNS[${servers.map((s) => s.trim()).join(' ')}]`;
}

// "0,led,1-1", "0,ip,s,10.0.0.5, 255.255.255.0, 10.0.0.1", "0,workmode,set,1", ...
function ascset(state, parameter, now) {
  const [device, option, ...rest] = String(parameter ?? '').split(',');
  const args = rest.map((a) => a.trim());
  if (device !== '0') return setFailed(now, `no device ${device}`);
  switch (option) {
    case 'led':
      if (args[0] === '1-255') return info(now, `LED[${state.led ? 1 : 0}]`);
      if (args[0] === '1-1' || args[0] === '1-0') {
        state.led = args[0] === '1-1';
        return setOk(now);
      }
      return setFailed(now, 'invalid led value');
    case 'hashpower':
      if (args[0] === '0') {
        state.mining = false;
        addEvent(state, 'hash power off');
        return info(now, 'Power off hash now ...');
      }
      return setFailed(now, 'invalid hashpower value');
    case 'reboot':
      return { reboot: true };
    case 'workmode': {
      if (args[0] === 'get') return info(now, `WORKMODE[${state.workMode}]`);
      const value = args[0] === 'set' ? args[1] : args[0];
      const mode = /^\d$/.test(value ?? '') ? Number(value) : -1;
      if (mode < 0 || mode >= LAYOUTS[state.layout].workModes) return setFailed(now, 'invalid workmode');
      state.workMode = mode;
      addEvent(state, `work mode ${mode}`);
      return LAYOUTS[state.layout].workModeAnswer === 'ok' ? setOk(now) : info(now, `WORKMODE[${mode}]`);
    }
    case 'ip':
      if (args.length === 0) return info(now, addressReport(state));
      if (args[0] === 'd' && args.length === 1) {
        state.network.mode = 'DHCP';
        return setOk(now);
      }
      if (args[0] === 's' && args.length === 4 && args.slice(1).every(isIPv4)) {
        Object.assign(state.network, { mode: 'Static', ip: args[1], netmask: args[2], gateway: args[3] });
        return setOk(now);
      }
      return setFailed(now, 'invalid ip setting');
    case 'dns':
      if (args.length === 0) return info(now, dnsReport(state));
      if (args.every(isIPv4)) {
        state.network.dns = args.join(',');
        return setOk(now);
      }
      return setFailed(now, 'invalid dns setting');
    default:
      return setFailed(now, `unknown option ${option}`);
  }
}

// Answers a reply value, or { close: true } for a connection closed without a reply.
export function handleApi(state, request, { now }) {
  if (request.invalid) return answer(now, 'E', 23, 'Invalid JSON');
  const recorded = recordedLayouts()[state.layout];
  switch (request.command) {
    case 'version':
      return versionReply(state, recorded, now);
    case 'pools':
      return poolsReply(state, recorded, now);
    case 'estats':
    case 'stats':
      return estatsReply(state, recorded, now);
    case 'ascset': {
      const reply = ascset(state, request.parameter, now);
      if (!reply.reboot) return reply;
      const closing = state.rebootReply === 'close';
      reboot(state, now);
      return closing ? { close: true } : setOk(now);
    }
    default:
      return answer(now, 'E', 14, 'Invalid command');
  }
}
