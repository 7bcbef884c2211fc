// The miner API (TCP 4028) of Braiins OS: the cgminer-style read commands the agent uses, in
// the shapes of the recorded replies, with the miner's current state in them.

function status(state, now, code, msg, severity = 'S') {
  return { STATUS: severity, When: Math.floor(now / 1000), Code: code, Msg: msg, Description: `BOSer ${state.boser}` };
}

function boardRate(state, board) {
  return state.mining ? board.mhs5S : 0;
}

const round3 = (value) => Math.round(value * 1000) / 1000;

function version(state, now) {
  return { STATUS: [{ ...status(state, now, 22, 'BOSer versions') }], VERSION: [{ API: state.apiVersion, BOSer: state.boser }], id: 1 };
}

function fans(state, now) {
  return {
    STATUS: [status(state, now, 202, `${state.fans.length} Fan(s)`)],
    FANS: state.fans.map((fan, i) => ({ FAN: i, ID: i, RPM: fan.rpm, Speed: fan.speed })),
    id: 1,
  };
}

function summary(state, now) {
  const mhs = state.boards.reduce((sum, board) => sum + boardRate(state, board), 0);
  const pools = state.groups.flatMap((group) => group.pools);
  return {
    STATUS: [status(state, now, 11, 'Summary')],
    SUMMARY: [
      {
        Elapsed: Math.max(0, Math.floor(((state.clockMs ?? now) - state.minerStartedAt) / 1000)),
        'MHS av': round3(mhs),
        'MHS 5s': round3(mhs),
        'MHS 1m': round3(mhs),
        'MHS 5m': round3(mhs),
        'MHS 15m': round3(mhs),
        Accepted: pools.reduce((sum, pool) => sum + pool.accepted, 0),
        Rejected: pools.reduce((sum, pool) => sum + pool.rejected, 0),
        'Hardware Errors': 0,
        Utility: 0,
        'Last getwork': Math.floor(now / 1000),
      },
    ],
    id: 1,
  };
}

function tunerstatus(state, now) {
  const perBoard = Math.round(state.approxConsumptionW / Math.max(1, state.boards.length));
  return {
    STATUS: [status(state, now, 203, 'Tuner Status')],
    TUNERSTATUS: [
      {
        ApproximateChainPowerConsumption: state.approxConsumptionW,
        ApproximateMinerPowerConsumption: state.approxConsumptionW + 75,
        DynamicPowerScaling: state.performanceScaling.enabled ? 'Enabled' : 'Disabled',
        PowerLimit: state.autotuning.powerTarget ?? 0,
        TunerChainStatus: state.boards.map((board) => ({
          ApproximatePowerConsumptionWatt: perBoard,
          HashchainIndex: Number(board.name),
          Iteration: 0,
          LoadedProfileCreatedOn: Math.floor(state.minerStartedAt / 1000),
          PowerLimitWatt: perBoard,
          StageElapsed: 78,
          Status: state.tunerStatus,
          TunerRunning: state.mining,
          TuningElapsed: 98,
        })),
      },
    ],
    id: 1,
  };
}

function pools(state, now) {
  const list = state.groups.flatMap((group) => group.pools);
  return {
    STATUS: [status(state, now, 7, `${list.length} Pool(s)`)],
    POOLS: list.map((pool, i) => ({
      POOL: i,
      URL: pool.url,
      Status: pool.enabled ? 'Alive' : 'Disabled',
      Priority: i,
      Quota: 1,
      Accepted: pool.accepted,
      Rejected: pool.rejected,
      'Stratum Active': state.mining && i === 0,
      'Stratum URL': pool.url.replace(/^[a-z0-9+]+:\/\//, '').replace(/:\d+.*$/, ''),
      User: pool.user,
      'Difficulty Accepted': pool.accepted * 65536,
      'Difficulty Rejected': pool.rejected * 65536,
      'Stratum Difficulty': 65536,
      'Last Share Difficulty': 65536,
    })),
    id: 1,
  };
}

const COMMANDS = { version, fans, summary, tunerstatus, pools };

export function handleApi(state, request, { now }) {
  if (request.invalid) return { STATUS: [status(state, now, 23, 'Invalid JSON', 'E')], id: 1 };
  const answer = COMMANDS[request.command];
  if (!answer) return { STATUS: [status(state, now, 14, 'Invalid command', 'E')], id: 1 };
  return answer(state, now);
}
