// The stock web interface (port 80, behind HTTP Digest): the CGI scripts under /cgi-bin/.
// Reads answer JSON (or the configuration file, or log text); writes answer
// {"stats":"success"|"error","code":...,"msg":...}.
import { fileURLToPath } from 'node:url';
import { loadJsonTemplate, loadTextTemplate, render, renderText } from '../../lib/template.js';
import { errorPage } from '../../lib/web-server.js';
import { isLoopback } from '../../lib/addresses.js';
import { modelFor } from './models.js';
import { addEvent, setMining } from './state.js';
import { applyCustomConf, applyMinerConf, formatConf } from './conf.js';
import { elapsedSeconds } from './readings.js';

const TEMPLATES = fileURLToPath(new URL('../../templates/stock/', import.meta.url));
const json = (name) => loadJsonTemplate(`${TEMPLATES}${name}.json`);
const text = (name) => loadTextTemplate(`${TEMPLATES}${name}`);

export const LOG_PAGES_FIRST_TRIED = ['/cgi-bin/get_kernel_log.cgi', '/cgi-bin/get_system_log.cgi'];

const reply = (body) => ({ status: 200, body });
const result = (stats, code, msg) => reply(render(json('result'), { stats, code, msg }));
const ok = (code, msg = 'OK!') => result('success', code, msg);
const failed = (code, msg) => result('error', code, msg);

function parseJson(body) {
  try {
    const value = JSON.parse(body);
    return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

function networkVars(state) {
  const staticConf = state.network.mode === 'Static';
  return {
    nettype: state.network.mode,
    ipaddress: state.address,
    netmask: staticConf ? state.network.netmask : '255.255.255.0',
    gateway: staticConf ? state.network.gateway : '',
    dnsservers: staticConf ? state.network.dns : '',
    confIpaddress: staticConf ? state.network.ip : '',
    confNetmask: staticConf ? state.network.netmask : '',
    confGateway: staticConf ? state.network.gateway : '',
    confDnsservers: staticConf ? state.network.dns : '',
  };
}

function describe(state, model, now) {
  const elapsed = elapsedSeconds(state, now);
  return {
    ...networkVars(state),
    type: state.model,
    mac: state.mac,
    hostname: state.hostname,
    serial: state.serial,
    kernelVersion: model.kernel,
    filesystemVersion: model.built,
    minerVersion: model.minerVersion,
    program: model.program,
    programVersionText: model.programVersion,
    programVersionInfo: { [`${model.program}_version`]: model.programVersion },
    chainCount: model.chainSlots.length,
    chipsPerChain: model.chips,
    frequency: model.frequency,
    pool0: state.pools[0]?.url ?? '',
    curtime: new Date(now).toTimeString().slice(0, 8),
    uptimeText: `${Math.floor(elapsed / 60)} min`,
    loadAverage: '0.84, 0.81, 0.79',
    memTotal: 1030616,
    memUsed: 214320,
    memFree: 816296,
    bootTime: new Date(state.startedAt).toUTCString().slice(5, 25),
  };
}

function systemLog(state, model, now) {
  const events = state.events.map((e) => `${new Date(e.time).toUTCString().slice(5, 25)} (none) local0.notice farm: ${e.text}\n`);
  return renderText(text('system-log.txt'), describe(state, model, now)) + events.join('');
}

function runProgramScript(program, action) {
  return (state, model, _request, now) => {
    if (model.program !== program) return null;
    if (action === 'stop') setMining(state, false, { viaProgram: true });
    else {
      setMining(state, true);
      state.startedAt = now;
    }
    addEvent(state, `${program} ${action === 'stop' ? 'stopped' : 'restarted'}`);
    return ok('S000');
  };
}

function withTuning(kind, handler) {
  return (state, model, request, now) => (model.tuning === kind ? handler(state, model, request, now) : null);
}

const PAGES = {
  '/': (state, model, _r, now) => ({ status: 200, body: renderText(text('index.html'), describe(state, model, now)) }),
  '/index.html': (state, model, r, now) => PAGES['/'](state, model, r, now),

  '/cgi-bin/get_system_info.cgi': (state, model, _r, now) => reply(render(json(`system-info-${model.systemInfo}`), describe(state, model, now))),
  '/cgi-bin/get_network_info.cgi': (state, model, _r, now) => reply(render(json('network-info'), describe(state, model, now))),
  '/cgi-bin/get_miner_conf.cgi': (state) => {
    // A custom tuning profile, once set, is part of the configuration file.
    const members = { ...state.conf, ...(state.customProfile ?? {}) };
    if ('miner-mode' in members) members['miner-mode'] = state.mining ? 0 : 1;
    return reply(formatConf(state.pools, members));
  },
  '/cgi-bin/get_kernel_log.cgi': (state, model, _r, now) => reply(renderText(text('kernel-log.txt'), describe(state, model, now))),
  '/cgi-bin/log.cgi': (state, model, r, now) => PAGES['/cgi-bin/get_kernel_log.cgi'](state, model, r, now),
  '/cgi-bin/get_system_log.cgi': (state, model, _r, now) => reply(systemLog(state, model, now)),
  '/cgi-bin/hlog.cgi': (state, model, _r, now) => reply(systemLog(state, model, now)),

  '/cgi-bin/set_miner_conf.cgi': (state, _model, { body }, now) => {
    const error = applyMinerConf(state, body, now);
    if (error) return failed('M001', error);
    addEvent(state, `configuration applied, mining ${state.mining ? 'on' : 'off'}, pool 0 ${state.pools[0]?.url ?? ''}`);
    return ok('M000');
  },

  '/cgi-bin/passwd.cgi': (state, _model, { body }) => {
    const request = parseJson(body);
    if (!request || ['curPwd', 'newPwd', 'confirmPwd'].some((k) => typeof request[k] !== 'string')) return failed('P005', 'Invalid request.');
    if (state.passwordChangeError !== null) return failed('P004', state.passwordChangeError);
    if (request.curPwd !== state.password) return failed('P001', 'Current password is incorrect.');
    if (request.newPwd === '') return failed('P003', 'New password is empty.');
    if (request.newPwd !== request.confirmPwd) return failed('P002', 'New passwords do not match.');
    state.password = request.newPwd;
    addEvent(state, 'web password changed');
    return ok('P000');
  },

  '/cgi-bin/set_network_conf.cgi': (state, _model, { body }) => {
    const request = parseJson(body);
    if (!request || ![1, 2].includes(request.ipPro)) return failed('N001', 'ipPro must be 1 (DHCP) or 2 (static).');
    if (request.ipPro === 2) {
      const fields = ['ipAddress', 'ipSub', 'ipGateway', 'ipDns'];
      if (fields.some((k) => typeof request[k] !== 'string' || request[k] === '')) return failed('N002', 'Static settings need ipAddress, ipSub, ipGateway and ipDns.');
      state.network = { mode: 'Static', ip: request.ipAddress, netmask: request.ipSub, gateway: request.ipGateway, dns: request.ipDns };
      // The miner takes its new address after answering; only loopback addresses exist here.
      if (isLoopback(request.ipAddress)) state.address = request.ipAddress;
    } else {
      state.network = { mode: 'DHCP', ip: '', netmask: '', gateway: '', dns: '' };
    }
    if (typeof request.ipHost === 'string' && request.ipHost !== '') state.hostname = request.ipHost;
    addEvent(state, `network set to ${state.network.mode} ${state.network.ip}`.trim());
    return ok('N000');
  },

  '/cgi-bin/reboot.cgi': (state, model, _r, now) => {
    state.downUntil = state.rebootDowntimeMs ? now + state.rebootDowntimeMs : 0;
    state.startedAt = now + state.rebootDowntimeMs;
    state.led = false;
    if (model.olderControl) setMining(state, true);
    else state.minerProcess = 'running';
    addEvent(state, 'rebooted');
    return ok('R000', 'Rebooting...');
  },

  '/cgi-bin/find_mode.cgi': (state, _model, { body, query }) => {
    const mode = new URLSearchParams(body).get('mode') ?? query.get('mode');
    if (mode !== '0' && mode !== '1') return failed('L001', 'mode must be 0 or 1');
    state.led = mode === '1';
    return ok('L000');
  },
  '/cgi-bin/blink.cgi': (state, _model, { body }) => {
    const request = parseJson(body);
    if (typeof request?.blink !== 'boolean') return failed('B001', 'blink must be true or false');
    state.led = request.blink;
    return ok('B000');
  },
  '/cgi-bin/get_blink_status.cgi': (state) => reply({ blink: state.led }),

  '/cgi-bin/stop_bmminer.cgi': runProgramScript('bmminer', 'stop'),
  '/cgi-bin/reboot_bmminer.cgi': runProgramScript('bmminer', 'restart'),
  '/cgi-bin/stop_cgminer.cgi': runProgramScript('cgminer', 'stop'),
  '/cgi-bin/reboot_cgminer.cgi': runProgramScript('cgminer', 'restart'),

  '/cgi-bin/get_profiles_and_validated_config.cgi': withTuning('profiles', (state) =>
    reply(render(json('profiles'), { currentProfile: state.activeProfile ?? '', generating: state.profileGeneration ? '1' : '0', profiles: state.profiles })),
  ),
  '/cgi-bin/set_generate_profiles.cgi': withTuning('profiles', (state, _model, { body }) => {
    const data = parseJson(body)?.data;
    if (data !== '0' && data !== '1') return failed('T001', 'data must be "0" or "1"');
    state.profileGeneration = data === '1';
    return ok('T000');
  }),
  '/cgi-bin/delete_autotune_results.cgi': withTuning('profiles', (state) => {
    state.profiles = [];
    state.activeProfile = null;
    return ok('T000');
  }),
  '/cgi-bin/set_miner_conf_custom.cgi': withTuning('custom', (state, _model, { body }) => {
    const error = applyCustomConf(state, body);
    return error ? failed('T001', error) : ok('T000');
  }),
};

export function handleWeb(state, request, { now }) {
  const page = PAGES[request.path];
  const answer = page ? page(state, modelFor(state.model), request, now) : null;
  return answer ?? { status: 404, body: errorPage(404) };
}
