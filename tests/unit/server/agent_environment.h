#pragma once

// The device layer as the agent runs it: real cgminer drivers, the host's ARP table, the probe
// password of the build.

#include "device/environment.h"

namespace server_test {

inline device::Environment agentEnvironment(asio::thread_pool& blocking) {
    return device::Environment{
        .probePassword = "qvjx", .workerVersion = "v1.7.1", .blocking = &blocking};
}

}  // namespace server_test
