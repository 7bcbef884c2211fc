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

}  // namespace cgminer
