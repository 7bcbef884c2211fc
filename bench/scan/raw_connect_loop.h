#pragma once

// The floor the scanner is measured against: the same connects with nothing but non-blocking
// sockets and epoll, no time-outs, no coroutines, no texts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bench {

// Connects to every address (port `port`), at most `maxInFlight` at once, and returns the
// addresses that accepted, in no particular order.
std::vector<std::uint32_t> rawConnectLoop(std::span<const std::uint32_t> addresses,
                                          std::uint16_t port, std::size_t maxInFlight);

}  // namespace bench
