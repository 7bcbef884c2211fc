#pragma once

#include <chrono>

namespace device {

// The per-device settings handed from the stored settings to the drivers.
struct ConfigDevice {
    std::chrono::nanoseconds TimeoutRequest{};   // deadline of each of the driver's requests
    std::chrono::nanoseconds TimeoutCacheLog{};  // lifetime of the driver's cached log downloads
    bool WhatsminerDownloadLog = false;          // handed to the Whatsminer driver
    // With the address "0.0.0.0": the MAC comes from the driver instead of the ARP table.
    bool LoadingARP = false;
};

}  // namespace device
