#pragma once

// How the Avalon operations talk to the miner API: one "ascset" instruction, its "Msg" answer,
// and the logging of a failed exchange (a warning with the operation's label, or the error
// alone, and the error handed back unchanged).
//
// Texts passed as views must outlive the operation (literals): a std::string built inside a
// co_await expression is one of the g++ 12 temporaries that may be destroyed twice.

#include <source_location>
#include <string>
#include <string_view>

#include "device/cgminer/cgminer.h"

namespace cgminer {

common::Error loggedFailure(const common::Error& error, std::string_view label,
                            std::source_location where = std::source_location::current());

// The "Msg" of the answer to `instruction`; `missingMsg` is the failure for an answer without
// one.
interfaces::Task<std::string> avalonAnswer(Cgminer& miner, std::string_view instruction,
                                           std::string_view missingMsg, std::string_view label);

// Sends an instruction whose answer is not inspected. It counts as taken once the miner has
// closed the exchange, also without a readable answer: a miner about to reboot or to move to
// another address may close without one.
interfaces::StatusTask avalonInstruct(Cgminer& miner, std::string instruction,
                                      std::string_view label);

}  // namespace cgminer
