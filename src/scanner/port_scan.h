#pragma once

// The port scan that finds miners: every requested address is probed with a TCP connect to the
// miner-API port; what answers is identified elsewhere.
//
// Runs as coroutines on the caller's executor, which may be run by several threads. The scan
// starts one worker coroutine per allowed connect in flight; each worker probes one address at a
// time until none is left, so the scan never holds more connects open than the bound, however
// large the request. A connect that fails for lack of descriptors is retried after a short wait.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "common/async.h"
#include "scanner/dialer.h"
#include "scanner/ip_range.h"

namespace scanner {

inline constexpr int kMinerAPIPort = 4028;
inline constexpr std::chrono::seconds kProbeTimeout{1};
// A connect refused for lack of descriptors waits this long before it tries again ...
inline constexpr std::chrono::milliseconds kDescriptorRetryWait{25};
// ... and gives up (the address counts as closed) after this many tries, about ten seconds.
inline constexpr int kDescriptorRetryLimit = 400;

struct ScanOptions {
    std::size_t maxAddressesPerItem = kMaxAddressesPerItem;
    // Connects in flight at once; 0 derives the bound from the descriptor limit.
    std::size_t maxInFlight = 0;
};

// Expands the items, probes every distinct address on port 4028 with a 1-second time-out and
// returns those that accepted, sorted (see sortAddresses). A refused item is reported on
// standard output and skipped, as are "end create address" and each find; the scan itself
// never fails. `dialer` must outlive the call.
common::Task<std::vector<std::string>> ScanNetwork(std::vector<IPRangeFormat> items, Dialer& dialer,
                                                   ScanOptions options = {});

// Probes every address, no more than `maxInFlight` at once, and returns the ones that accepted
// in the order they answered, each also reported on standard output. Returns when every probe
// has ended.
common::Task<std::vector<std::string>> findDevices(std::vector<std::string> addresses,
                                                   Dialer& dialer, std::size_t maxInFlight);

// `port` when a connection to address:port opened within `timeout` (it is closed at once), else 0.
common::Task<int> TCPScan(std::string address, int port, std::chrono::nanoseconds timeout,
                          Dialer& dialer);

}  // namespace scanner
