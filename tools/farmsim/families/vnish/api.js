// The cgminer-style API (TCP 4028) of a VNish miner's mining program: enough for a scan to find
// the miner and for "version" and "summary" to answer; the agent drives VNish over REST.

const when = (now) => Math.floor(now / 1000);

function statusOf(now, severity, code, msg) {
  return { STATUS: severity, When: when(now), Code: code, Msg: msg, Description: 'cgminer 4.11.1' };
}

export function handleApi(state, request, { now }) {
  if (request.invalid) return { STATUS: [statusOf(now, 'E', 23, 'Invalid JSON')], id: 1 };
  if (request.command === 'version') {
    return {
      STATUS: [statusOf(now, 'S', 22, 'CGMiner versions')],
      VERSION: [{ CGMiner: '4.11.1', API: '3.7', Miner: `vnish ${state.firmware}`, Type: state.model }],
      id: 1,
    };
  }
  if (request.command === 'summary') {
    const elapsed = Math.max(0, Math.floor((now - state.stateSince) / 1000));
    return { STATUS: [statusOf(now, 'S', 11, 'Summary')], SUMMARY: [{ Elapsed: elapsed, 'MHS av': 0, Accepted: 0, Rejected: 0 }], id: 1 };
  }
  return { STATUS: [statusOf(now, 'E', 14, 'Invalid command')], id: 1 };
}
