#pragma once

// One managed miner as the live state lists it, and as the page of one miner shows it: the
// same entry with every board, chip, fan, pool and log line of its last collection.

#include "server/live_view.h"
#include "server/renderer.h"

namespace server {

Json deviceJson(const DeviceLive& device, const Judgement& judged);

// The whole last collection when the miner answered it; null otherwise.
const device::DeviceState* answeredState(const DeviceLive& device);

// The list's optional columns beside the headline readings: "uptime_s" (null unless the last
// collection answered) and "family" (the driver's firmware family, "" before a collection).
void addOperatorColumns(Json& entry, const DeviceLive& device);

// deviceJson with the whole last collection: "uptime", "led", "boards" (rate as the firmware
// wrote it and in hashes per second, frequency, voltage, power, errors, temperatures and the chip
// rows), "psu", "pools" (with shares), "network", "errors" and the two log tails. Readings are null
// or empty until a collection answered.
Json minerDetailJson(const DeviceLive& device, const Judgement& judged);

}  // namespace server
