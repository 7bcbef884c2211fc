#pragma once

// The scan bounds its connects in flight by the process's descriptor limit instead of running
// into it.

#include <cstddef>
#include <cstdint>

namespace scanner {

// Raises the soft descriptor limit to the hard one (where the hard one is unlimited, to the
// largest value the system accepts) and returns the soft limit then in force. Safe to call more
// than once; the agent calls it at start and the scan again before deriving its bound.
std::uint64_t raiseDescriptorLimit();

// Connects a scan may have in flight under a soft descriptor limit: half of it, the other half
// staying with the agent's device connections, database and log; never less than one.
std::size_t probeLimitFor(std::uint64_t softDescriptorLimit);

}  // namespace scanner
