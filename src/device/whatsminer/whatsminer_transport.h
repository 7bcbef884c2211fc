#pragma once

// The two ways a Whatsminer talks, each exchange on a connection of its own:
//   API 2, TCP 4028: one JSON request, the reply up to the miner's close (or a NUL byte);
//   API 3, TCP 4433: a 4-byte little-endian length and the JSON, both ways; zero-length frames
//                    are heartbeats and skipped.
// The connect has the time-out as its limit, and the exchange that follows gets a fresh one.
// Failures read like the other miner-API transports' ("failed to dial: dial tcp host:port:
// ...", "failed to read response: read tcp host:port: i/o timeout"). Each exchange runs on a
// strand of its own on the caller's executor.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "device/interfaces/miner.h"

namespace whatsminer {

inline constexpr int kApi3Port = 4433;
// The log archive of get.log.download: a few hundred kilobytes on a real miner.
inline constexpr std::size_t kMaxLogArchiveBytes = 8 * 1024 * 1024;

struct Endpoint {
    std::string host;
    int port = 0;
    std::chrono::nanoseconds timeout{};
};

// What the miner answered. `dropped`: it closed (or reset) the connection after the request
// without sending a byte, as a rebooting miner does.
struct Answer {
    std::string bytes;
    bool dropped = false;
};

interfaces::Task<Answer> api2Exchange(Endpoint endpoint, std::string request);
interfaces::Task<Answer> api3Exchange(Endpoint endpoint, std::string request);

// get.log.download: the framed answer, then as many raw bytes as `sizeOf(answer)` announces
// (at most kMaxLogArchiveBytes). The answer's error (a refused download) ends it there.
struct Download {
    std::string answer;
    std::string data;
};
using DownloadSize = std::function<common::Result<std::size_t>(const std::string& answer)>;
interfaces::Task<Download> api3Download(Endpoint endpoint, std::string request,
                                        DownloadSize sizeOf);

}  // namespace whatsminer
