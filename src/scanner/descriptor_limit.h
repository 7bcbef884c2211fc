#pragma once

// The scan bounds its connects in flight by the process's descriptor limit instead of running
// into it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace scanner {

// Raises the soft descriptor limit to the hard one (where the hard one is unlimited, to the
// largest value the system accepts) and returns the soft limit then in force. Safe to call more
// than once; the agent calls it at start and the scan again before deriving its bound.
std::uint64_t raiseDescriptorLimit();

// Connects a scan may have in flight under a soft descriptor limit: half of it, the other half
// staying with the agent's device connections, database and log; never less than one.
std::size_t probeLimitFor(std::uint64_t softDescriptorLimit);

// Managed devices a soft descriptor limit holds: each keeps three connections open (its two
// real-time links to the cloud and the kept web connection to its miner), and a tenth of the
// limit (at least 256) stays for the miner exchanges under way, the database, the log, the
// local service and the cloud's REST connections.
std::uint64_t devicesHeldBy(std::uint64_t softDescriptorLimit);

// The warning for `devices` stored devices when the limit cannot hold them, naming how many it
// does hold; none when it can.
std::optional<std::string> descriptorShortage(std::uint64_t softDescriptorLimit,
                                              std::uint64_t devices);

}  // namespace scanner
