#pragma once

// What the device layer needs from the rest of the agent, passed in explicitly: the settings
// of the build it uses, where blocking lookups run, and how drivers are built.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/async.h"
#include "common/error.h"
#include "device/interfaces/miner.h"
#include "scanner/arp_lookup.h"

namespace device {

inline constexpr int kMinerAPIPort = 4028;
inline constexpr char kProbeUser[] = "root";
// Time-outs of the drivers built only to identify an address or check a password.
inline constexpr std::chrono::nanoseconds kProbeTimeout = std::chrono::seconds(300);
// Identifying an address answers within this, however slowly the miner talks: a miner on a LAN
// is identified in a second or two.
inline constexpr std::chrono::nanoseconds kIdentifyDeadline = std::chrono::seconds(20);

using MinerPtr = std::shared_ptr<interfaces::Miner>;

// The parameters a driver is built with.
struct DriverRequest {
    std::string host;
    int port = kMinerAPIPort;
    std::string username;
    std::string password;
    std::chrono::nanoseconds timeoutRequest{};
    std::chrono::nanoseconds timeoutCache{};
    bool downloadLog = false;  // Whatsminer only
};

// Builds a cgminer-API driver, running its firmware detection; never fails (an unidentified
// miner yields a driver whose GetDeviceType fails).
using DriverBuilder = std::function<asio::awaitable<MinerPtr>(DriverRequest)>;

// The cgminer-API driver (`cgminer::NewCGMiner`).
asio::awaitable<MinerPtr> buildCGMiner(DriverRequest request);

struct Environment {
    std::string probePassword;  // tried where the miner's password is not known
    std::string workerVersion;  // this agent's version text, reported in every payload
    // Bounds the identification of one address (GetDeviceInfo, identifyMiner, identifyAll): a
    // silent or trickling miner costs this long, not the probe drivers' time-outs.
    std::chrono::nanoseconds identifyDeadline = kIdentifyDeadline;
    // ARP lookups block (a file read or a process): they run here. The pool must outlive
    // every device built with this environment. Null: on the calling thread.
    asio::thread_pool* blocking = nullptr;
    scanner::ArpCommandFactory arpCommand = scanner::commandARPforSearchIP;
    DriverBuilder newCGMiner = buildCGMiner;
};

// The MAC the host's ARP table shows for `address`, exactly as printed there.
asio::awaitable<common::Result<std::string>> lookupArpMac(const Environment& environment,
                                                          std::string address);

}  // namespace device
