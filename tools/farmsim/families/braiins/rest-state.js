// The state of a Braiins OS 25.07 miner, started from the REST answers recorded from one: the
// same members the GraphQL releases' state has (so that the miner API and GraphQL answer from
// it too), and the recorded answers kept for what the state does not track.

// The recordings hold no miner-API "version" of 25.07: it is made in the recorded releases'
// shape, with the build id of the recorded `bos_version.current`.
function boserOf(bosVersion) {
  const build = bosVersion.split('-')[4] ?? '0';
  return `boser-buildroot 0.1.0-${build}`;
}

function boardsFrom(hashboards) {
  return hashboards.map((board) => ({
    name: board.id,
    chips: board.chips_count,
    frequencyMhz: board.current_frequency.hertz / 1e6,
    voltageV: board.current_voltage.volt,
    nominalMhs: board.stats.nominal_hashrate.gigahash_per_second * 1000,
    mhs5S: board.stats.real_hashrate.last_5s.gigahash_per_second * 1000,
    hwErrorMhs15M: board.stats.error_hashrate.megahash_per_second,
    temperatures: [
      { name: 'board', degreesC: board.board_temp.degree_c },
      { name: 'chip', degreesC: board.highest_chip_temp.temperature.degree_c },
    ],
  }));
}

function groupsFrom(pools, state) {
  return pools.map((group, index) => ({
    id: String(index),
    name: group.name,
    pools: group.pools.map((pool) => ({
      id: String(state.nextPoolId++),
      uid: pool.uid,
      enabled: pool.enabled,
      alive: pool.alive,
      url: pool.url,
      user: pool.user,
      password: 'x',
      accepted: pool.stats.accepted_shares,
      rejected: pool.stats.rejected_shares,
      stats: pool.stats,
    })),
  }));
}

// The members of createState's state that come from the recordings, for a REST release.
export function restStateFrom(recorded, state, now) {
  const { rest } = recorded;
  const { details, network } = rest;
  const tuner = rest.configuration.tuner;
  Object.assign(state, {
    boser: boserOf(details.bos_version.current),
    apiVersion: '3.7',
    bosVersion: details.bos_version.current,
    hostname: network.hostname,
    bootedAt: now - details.system_uptime_s * 1000,
    minerStartedAt: now - details.bosminer_uptime_s * 1000,
    boards: boardsFrom(rest.hashboards.hashboards),
    approxConsumptionW: rest.stats.power_stats.approximated_consumption.watt,
    fans: rest.cooling.fans.map((fan) => ({ name: String(fan.position), rpm: fan.rpm, speed: Math.round(fan.target_speed_ratio * 100) })),
    faultLight: rest.locate,
    network: { mode: network.protocol === 2 ? 'Static' : 'DHCP', address: '', netmask: '', gateway: '', dnsServers: [] },
    // What the miner answers for its DHCP lease besides its own address.
    dhcpLease: { netmask: network.networks[0]?.netmask ?? '', gateway: network.default_gateway ?? '', dnsServers: [...(network.dns_servers ?? [])] },
    autotuning: {
      mode: tuner.tuner_mode === 2 ? 'HASHRATE_TARGET' : 'POWER_TARGET',
      powerTarget: tuner.power_target?.watt ?? null,
      hashrateTarget: tuner.hashrate_target?.terahash_per_second ?? null,
    },
    tunerState: rest.tunerState.overall_tuner_state,
    errors: rest.errors.errors.map((entry) => ({ timestamp: entry.timestamp, message: entry.message, codes: entry.error_codes.map((code) => code.code) })),
    rest,
  });
  state.groups = groupsFrom(rest.pools, state);
}
