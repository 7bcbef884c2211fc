// Channel names of a device and the rights its device token grants on them.
export function publishChannel(apiToken) {
    return `public:miners#${apiToken}`;
}

export function commandChannel(apiToken, deviceId) {
    return `private:miners#${apiToken}-${deviceId}`;
}

// Connection capabilities in the "caps" claim: a device may publish its state and replies on its
// token's publish channel and subscribe to its own command channel, nothing else.
export function deviceCaps(apiToken, deviceId) {
    return [
        { channels: [publishChannel(apiToken)], allow: ['pub'] },
        { channels: [commandChannel(apiToken, deviceId)], allow: ['sub'] },
    ];
}

export function namespaceOf(channel) {
    const colon = channel.indexOf(':');
    return colon < 0 ? '' : channel.slice(0, colon);
}

// right is "pub" or "sub".
export function allowedBy(caps, channel, right) {
    if (!Array.isArray(caps)) return false;
    return caps.some(
        (cap) =>
            Array.isArray(cap?.allow) &&
            cap.allow.includes(right) &&
            Array.isArray(cap.channels) &&
            cap.channels.includes(channel),
    );
}
