// The LuxOS commands that change the miner. `fields` are the parameter's comma-separated fields
// after the SessionID (for the commands that need a login); a handler refuses bad fields by
// throwing `Refused`, which answers STATUS "E".
import { isLoopback } from '../../lib/addresses.js';
import { recorded } from './recordings.js';
import { Refused, answer, renewed } from './replies.js';
import { kill, logoff, logon } from './session.js';
import { restartUptime } from './state.js';

const DOTTED = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;
const NETSET_KEYS = ['dhcp', 'hostname', 'ipaddress', 'netmask', 'gateway', 'dnsservers'];

const profileNamed = (state, name) => state.profiles.find((p) => p['Profile Name'] === name);

function poolId(state, text) {
  if (!/^\d+$/.test(text ?? '') || Number(text) >= state.pools.length) throw new Refused(69, `Invalid pool id ${text ?? ''}`.trim());
  return Number(text);
}

function number(text, what) {
  if (!/^\s*\d+(\.\d+)?\s*$/.test(text ?? '')) throw new Refused(322, `Invalid ${what} ${text ?? ''}`.trim());
  return Number(text);
}

// "dhcp=false,hostname=h,ipaddress=a,...": every key known, every address dotted.
function netsetSettings(fields) {
  const settings = {};
  for (const field of fields) {
    const [key, ...rest] = field.split('=');
    if (!NETSET_KEYS.includes(key) || rest.length !== 1 || key in settings) throw new Refused(341, `Invalid network setting ${field}`);
    settings[key] = rest[0];
  }
  if (settings.dhcp !== 'true' && settings.dhcp !== 'false') throw new Refused(341, 'Invalid network setting dhcp');
  if (settings.dhcp === 'false') {
    for (const key of ['ipaddress', 'netmask', 'gateway']) {
      if (!DOTTED.test(settings[key] ?? '')) throw new Refused(341, `Invalid network setting ${key}`);
    }
    const dns = settings.dnsservers ?? '';
    if (dns !== '' && !dns.split(';').every((server) => DOTTED.test(server))) throw new Refused(341, 'Invalid network setting dnsservers');
  }
  return settings;
}

export const COMMANDS = {
  logon(state, fields, now) {
    const id = logon(state, now);
    if (id === null) throw new Refused(315, 'Another session is active');
    return answer({ SESSION: [{ SessionID: id }] }, 316, 'Session created', now);
  },

  // The login check has passed: the session is the open one.
  logoff(state, fields, now) {
    logoff(state, state.session.id, now);
    return answer({}, 317, 'Session closed', now);
  },

  kill(state, fields, now) {
    return answer({}, 318, kill(state) ? 'Session killed' : 'No active session', now);
  },

  rebootdevice(state, fields, now) {
    kill(state);
    restartUptime(state, now);
    state.curtailed = false;
    state.led = { red: 'auto', green: 'auto' };
    state.reboots += 1;
    state.downUntil = now + state.rebootDowntimeMs;
    return answer({}, 340, 'Device reboot requested', now);
  },

  resetminer(state, fields, now) {
    restartUptime(state, now);
    state.miningRestarts += 1;
    return answer({}, 336, 'Miner reset requested', now);
  },

  curtail(state, fields, now) {
    const [action] = fields;
    if (action !== 'sleep' && action !== 'wakeup') throw new Refused(337, `Invalid curtail action ${action ?? ''}`.trim());
    state.curtailed = action === 'sleep';
    return renewed(recorded(action === 'sleep' ? 'luxdocs_curtail_sleep' : 'luxdocs_curtail_wakeup'), now);
  },

  ledset(state, fields, now) {
    const [color, mode] = fields;
    if (!['red', 'green'].includes(color) || !['on', 'off', 'blink', 'auto'].includes(mode)) {
      throw new Refused(339, `Invalid LED setting ${fields.join(',')}`);
    }
    state.led[color] = mode;
    return answer({ LED: [{ Color: color, State: mode }] }, 338, 'LED set', now);
  },

  // url,user,pass[,group]: the new pool takes the next id.
  addpool(state, fields, now) {
    const [url, user, pass, group, ...extra] = fields;
    if (!url || user === undefined || pass === undefined || extra.length || (group !== undefined && !/^\d+$/.test(group))) {
      throw new Refused(25, `Invalid addpool parameters ${fields.join(',')}`);
    }
    state.pools.push({ url, user, pass });
    return answer({}, 55, `Added pool ${state.pools.length - 1}: '${url}'`, now);
  },

  // The ids of the pools after the removed one close up.
  removepool(state, fields, now) {
    const id = poolId(state, fields[0]);
    const [removed] = state.pools.splice(id, 1);
    return answer({}, 68, `Removed pool ${id}:'${removed.url}'`, now);
  },

  netset(state, fields, now) {
    const settings = netsetSettings(fields);
    if (settings.hostname !== undefined) state.hostname = settings.hostname;
    if (settings.dhcp === 'true') {
      state.network.dhcp = true;
    } else {
      Object.assign(state.network, { dhcp: false, ip: settings.ipaddress, netmask: settings.netmask, gateway: settings.gateway, dns: settings.dnsservers ?? '' });
      // On the farm a static loopback address moves the miner once it has answered.
      if (isLoopback(settings.ipaddress)) state.address = settings.ipaddress;
    }
    return answer({}, 342, 'Network configuration set', now);
  },

  profileset(state, fields, now) {
    const [name] = fields;
    if (!profileNamed(state, name)) throw new Refused(322, `Profile ${name ?? ''} not found`);
    state.activeProfile = name;
    const reply = recorded('luxdocs_profileset');
    reply.PROFILE[0].Profile = name;
    return renewed(reply, now);
  },

  // name,frequency,voltage[,voltage board 0,1,2 ("*": the profile's voltage)]; blanks around
  // the fields are allowed.
  profilenew(state, fields, now) {
    const [name, frequencyText, voltageText, ...boards] = fields.map((field) => field.trim());
    if (!name || profileNamed(state, name)) throw new Refused(322, `Invalid profile name ${name ?? ''}`.trim());
    const frequency = number(frequencyText, 'frequency');
    const voltage = number(voltageText, 'voltage');
    if (boards.length > 3 || boards.some((v) => v !== '*' && !/^\d+(\.\d+)?$/.test(v))) throw new Refused(322, `Invalid board voltages ${boards.join(',')}`);
    state.profiles.push({
      CanRestore: false,
      Frequency: frequency,
      HasOverrides: boards.some((v) => v !== '*'),
      Hashrate: Math.round(frequency * 2.06 * 10) / 10,
      IsDynamic: false,
      IsTuned: false,
      'Profile Name': name,
      Step: '0',
      Voltage: voltage,
      Watts: Math.round(frequency * voltage * 0.35),
    });
    return answer({ PROFILE: [{ Profile: name, Frequency: frequency, Voltage: voltage }] }, 325, 'Profile created', now);
  },

  profilerem(state, fields, now) {
    const [name] = fields;
    if (!profileNamed(state, name)) throw new Refused(322, `Profile ${name ?? ''} not found`);
    if (name === state.activeProfile) throw new Refused(322, `Profile ${name} is in use`);
    state.profiles = state.profiles.filter((p) => p['Profile Name'] !== name);
    return answer({}, 326, 'Profile removed', now);
  },

  // No update process runs on the simulated miner: the documented refusal.
  updaterun(state, fields, now) {
    return renewed(recorded('luxdocs_updaterun_error'), now);
  },
};
