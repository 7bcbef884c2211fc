#pragma once

// Detection probes of the families whose reads are specified on the "version" reply.

#include "device/cgminer/cgminer.h"

namespace cgminer {

// True when the first "VERSION" element has the text member "PROD".
interfaces::Task<bool> avalonIsTypeFirmware(Cgminer& miner);
// ... the text member "LUXminer".
interfaces::Task<bool> luxorIsTypeFirmware(Cgminer& miner);
// ... the text member "BOSer".
interfaces::Task<bool> braiinsIsTypeFirmware(Cgminer& miner);
// The Braiins OS column for the API the miner serves: REST from 25.07 on, GraphQL before.
asio::awaitable<FunctionTable> braiinsColumnFor(Cgminer& miner);

}  // namespace cgminer
