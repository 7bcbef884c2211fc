// What a VNish miner's REST API answers to reads, in the member order of the recorded replies
// (s21pro_vnish-1.3.5_*.json) and the shapes of the firmware's OpenAPI descriptions. Readings
// are seeded by the miner's address, so a miner reads the same on every run.
import { hashText, randomSource } from '../../lib/seeded.js';
import { lineOf, modelFor } from './models.js';

const SENSOR_EVERY = 16;

function readings(state, salt) {
  return randomSource(hashText(`vnish:${state.address}:${salt}`));
}

const round = (value, places) => Number(value.toFixed(places));

function secondsSince(time, now) {
  return Math.max(0, Math.floor((now - time) / 1000));
}

// As busybox `uptime` prints it: "1:07", "12 min", "3 days, 4:05".
export function uptimeText(seconds) {
  const days = Math.floor(seconds / 86400);
  const hours = Math.floor(seconds / 3600) % 24;
  const minutes = Math.floor(seconds / 60) % 60;
  const dayPart = days ? `${days} day${days === 1 ? '' : 's'}, ` : '';
  return dayPart + (hours ? `${hours}:${String(minutes).padStart(2, '0')}` : `${minutes} min`);
}

const hashing = (state) => state.minerState === 'mining' || state.minerState === 'auto-tuning';
const newLine = (state) => lineOf(state.firmware) !== '1.2';

export function infoPage(state, now) {
  const model = modelFor(state.model);
  const network = state.network;
  return {
    miner: state.model,
    model: model.code,
    fw_name: 'Vnish',
    fw_version: state.firmware,
    build_uuid: 'e35db45e-5ebe-43df-8311-827cf5d6fc07',
    build_name: 'vnishru',
    platform: model.platform,
    install_type: 'nand',
    build_time: '2026-07-30 09:23:35',
    algorithm: 'sha256d',
    hr_measure: 'GH/s',
    system: {
      os: 'GNU/Linux',
      miner_name: model.code,
      file_system_version: '',
      mem_total: 243704,
      mem_free: 160420,
      mem_free_percent: 65,
      mem_buf: 45820,
      mem_buf_percent: 18,
      network_status: {
        mac: state.mac,
        dhcp: network.dhcp,
        ip: state.address,
        netmask: network.netmask,
        gateway: network.gateway,
        dns: [...network.dnsservers],
        hostname: network.hostname,
      },
      uptime: uptimeText(secondsSince(state.startedAt, now)),
    },
    serial: state.serial,
  };
}

function minerStatus(state, now) {
  return {
    miner_state: state.minerState,
    ...(newLine(state) && { throttled: 100 }),
    miner_state_time: secondsSince(state.stateSince, now),
  };
}

export function statusPage(state, now, { unlocked }) {
  return {
    ...minerStatus(state, now),
    find_miner: state.led,
    restart_required: state.restartRequired,
    reboot_required: state.rebootRequired,
    unlocked,
  };
}

function chainsOf(state) {
  const model = modelFor(state.model);
  const random = readings(state, 'chains');
  const { freq, volt } = state.running.overclock.globals;
  return Array.from({ length: model.boards }, (_, i) => {
    const pcbLow = 30 + Math.floor(random() * 5);
    const chipLow = pcbLow + 15;
    const share = round(state.hashFactor * (0.98 + random() * 0.04), 4);
    return {
      id: i + 1,
      frequency: round(freq * (0.93 + random() * 0.1), 4),
      voltage: volt,
      power_consumption: Math.round(model.watts * (0.95 + random() * 0.1)),
      hashrate_ideal: model.ideal,
      hashrate_rt: hashing(state) ? round(model.ideal * share, 3) : 0,
      hashrate_percentage: hashing(state) ? round(share * 100, 2) : 0,
      hr_error: round(random() * 10, 2),
      hw_errors: Math.floor(random() * 60),
      pcb_temp: { min: pcbLow, max: pcbLow + 18 },
      chip_temp: { min: chipLow, max: chipLow + 18 },
      chip_statuses: { red: 0, orange: Math.floor(random() * 2), grey: model.chips - 1 },
      status: { state: hashing(state) ? 'mining' : 'stopped' },
    };
  });
}

function poolsOf(state) {
  const random = readings(state, 'pools');
  const pools = state.running.pools.map((pool, id) => ({
    id,
    url: pool.url,
    pool_type: 'UserPool',
    user: pool.user,
    use_tls: false,
    status: id === 0 ? 'active' : 'working',
    diff: '1.05M',
    accepted: id === 0 ? 200 + Math.floor(random() * 100) : 0,
    rejected: id === 0 ? Math.floor(random() * 3) : 0,
    stale: 0,
    ls_diff: 1048576.0,
    ls_time: '0:00:20',
    diffa: id === 0 ? 131072000.0 : 0,
    ping: 10 + Math.floor(random() * 10),
  }));
  pools.push({
    id: pools.length, url: 'DevFee', pool_type: 'DevFee', user: 'vnish.devfee', use_tls: true, status: 'working',
    diff: '32.8K', accepted: 98, rejected: 0, stale: 0, ls_diff: 32768.0, ls_time: '0:06:46', diffa: 2473984.0, ping: 0,
  });
  return pools;
}

function coolingOf(state) {
  const model = modelFor(state.model);
  const random = readings(state, 'fans');
  const mode = state.running.cooling;
  const immersion = mode.name === 'immers';
  return {
    fan_num: immersion ? 0 : model.fans,
    fans: immersion ? [] : Array.from({ length: model.fans }, (_, id) => ({ id, rpm: 2700 + 30 * Math.floor(random() * 6), status: 'ok', max_rpm: 7000 })),
    settings: { mode: immersion ? { name: 'immersion' } : { name: mode.name, param: mode.param } },
    fan_duty: immersion ? 0 : 35,
  };
}

export function summaryPage(state, now) {
  const model = modelFor(state.model);
  const chains = chainsOf(state);
  const realtime = chains.reduce((sum, chain) => sum + chain.hashrate_rt, 0);
  const nominal = model.ideal * model.boards;
  const watts = chains.reduce((sum, chain) => sum + chain.power_consumption, 0);
  const range = (member, bound) => Math[bound](...chains.map((chain) => chain[member][bound]));
  return {
    miner: {
      miner_status: minerStatus(state, now),
      miner_type: `${state.model} (Vnish ${state.firmware})`,
      hr_stock: round(nominal / 2, 1),
      average_hashrate: round(realtime / 1000, 4),
      instant_hashrate: round(realtime / 1000, 5),
      hr_realtime: round(realtime, 2),
      hr_nominal: round(nominal, 2),
      hr_average: round(realtime, 1),
      pcb_temp: { min: range('pcb_temp', 'min'), max: range('pcb_temp', 'max') },
      chip_temp: { min: range('chip_temp', 'min'), max: range('chip_temp', 'max') },
      power_consumption: watts,
      power_usage: watts,
      power_efficiency: realtime ? round(watts / (realtime / 1000), 6) : 0,
      hw_errors_percent: 0.008,
      hr_error: 13.525,
      hw_errors: chains.reduce((sum, chain) => sum + chain.hw_errors, 0),
      devfee_percent: 2.339,
      devfee: round(realtime * 0.02339, 4),
      pools: poolsOf(state),
      cooling: coolingOf(state),
      chains,
      found_blocks: 0,
      best_share: 90227891,
      psu: { temps: { pfc_temp: 25, llc1_temp: 28, llc2_temp: 28 }, psu_power_metering: true },
      ...(newLine(state) && { restart_count: 0 }),
    },
  };
}

export function settingsPage(state) {
  const saved = state.settings;
  return {
    miner: {
      cooling: { fan_min_count: 1, fan_min_duty: 10, fan_max_duty: 100, mode: saved.cooling },
      misc: { asic_boost: true, quiet_mode: false, restart_temp: 40, max_restart_attempts: 3 },
      overclock: {
        chains: null,
        globals: { ...saved.overclock.globals },
        modded_psu: false,
        preset: saved.overclock.preset,
        preset_switcher: { enabled: false, top_preset: null, decrease_temp: 77, rise_temp: 70, check_time: 300, autochange_top_preset: false, ignore_fan_speed: false, min_preset: null },
      },
      pools: structuredClone(saved.pools),
    },
    network: structuredClone(state.pendingNetwork ?? state.network),
    password: null,
    regional: { timezone: { current: 'UTC' } },
    ui: { theme: 'dark', dark_side_pane: false, disable_animation: false, locale: 'en', timezone: null, consts: null },
    layout: null,
  };
}

// Only the chips next to a temperature sensor carry one.
export function chipsPage(state) {
  const model = modelFor(state.model);
  const random = readings(state, 'chips');
  const perChip = model.ideal / model.chips;
  return {
    chains: Array.from({ length: model.boards }, (_, board) => ({
      id: board + 1,
      chips: Array.from({ length: model.chips }, (_, id) => {
        const temp = 55 + Math.floor(random() * 12);
        return {
          id,
          status: 'grey',
          hashrate: hashing(state) ? round(perChip * state.hashFactor * (0.9 + random() * 0.2), 2) : 0,
          freq: state.running.overclock.globals.freq,
          temp,
          errors: Math.floor(random() * 3),
          sensor: id % SENSOR_EVERY === SENSOR_EVERY / 2 ? { status: 'ready', pcb_temp: temp - 15, chip_temp: temp } : null,
        };
      }),
    })),
    chips_per_chain: model.chips,
  };
}

export function presetsPage(state) {
  const model = modelFor(state.model);
  const active = state.settings.overclock.preset;
  return model.presets.map((watts) => {
    const terahash = Math.round((Number(watts) * model.terahashPerKilowatt) / 1000);
    const tuned = watts === active;
    return {
      name: watts,
      pretty: `${watts} watt ~ ${terahash} TH`,
      status: tuned ? 'tuned' : 'untuned',
      modded_psu_required: false,
      tune_settings: tuned ? { chains: [], freq: state.settings.overclock.globals.freq, hashrate: terahash * 1000, modified: false, volt: state.settings.overclock.globals.volt } : null,
    };
  });
}

export function perfSummaryPage(state) {
  const preset = presetsPage(state).find((p) => p.name === state.settings.overclock.preset);
  return {
    current_preset: preset ? { name: preset.name, pretty: preset.pretty, status: preset.status } : null,
    preset_switcher: { enabled: false, top_preset: null, decrease_temp: 77, rise_temp: 70, check_time: 300, autochange_top_preset: false, ignore_fan_speed: false, min_preset: null },
  };
}

const stamp = (time) => new Date(time).toISOString().replace('T', ' ').slice(0, 19);

export function logText(state, kind) {
  const boot = stamp(state.startedAt);
  const lines =
    kind === 'miner'
      ? [`${boot} INFO  miner: starting ${state.model}, firmware ${state.firmware}`, `${boot} INFO  miner: ${modelFor(state.model).boards} chains found`]
      : [`${boot} kernel: Booting Linux`, `${boot} system: network up, address ${state.address}`];
  return [...lines, ...state.events.map((e) => `${stamp(e.time)} INFO  ${kind}: ${e.text}`)].join('\n') + '\n';
}
