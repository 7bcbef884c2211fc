// Cloud commands to a managed device and its publications, as the fake cloud sees them.

import assert from 'node:assert/strict';
import { waitFor } from './agent.mjs';

// The device's state publications (replies to commands carry no MAC).
export const payloads = (cloud, device) =>
    cloud.publications({ deviceId: device.id, channel: cloud.channelsOf(device.id).publish }).filter((e) => e.data?.mac);

// The command routine picks the publish connection up within its refresh.
export async function commandsReady(cloud, agent, device) {
    await waitFor(() => payloads(cloud, device).length >= 1, { what: 'the first publication' });
    await waitFor(() => /Updated publish client and channel/.test(agent.log()), { what: 'the refresh' });
}

// Pushes one command to the device and waits for its reply on the publish channel; the reply
// must be exactly `reply` (default: the "OK" reply). Resolves with the reply's text.
export async function sendCommand(cloud, device, action, config, { reply, check } = {}) {
    const channel = cloud.channelsOf(device.id).publish;
    const since = cloud.log.lastSeq;
    const delivered = await cloud.pushCommand(device.id, { action, config }, { wait: 10000 });
    assert.equal(delivered, 1, `${action} delivered`);
    const [answer] = await cloud.waitFor(
        'publication',
        { channel, raw: (raw) => raw.startsWith(`{"${action}"`) },
        { since, timeoutMs: 20000 },
    );
    assert.equal(answer.raw, reply ?? `{"${action}": "OK", "replyToId": "${device.id}"}`, action);
    await check?.();
    return answer.raw;
}
