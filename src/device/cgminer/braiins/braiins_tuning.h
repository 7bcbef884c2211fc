#pragma once

// The tuning command's input for the miner's autotuner: an AutotuningIn object holding only the
// members the command sets, so that a command leaves the other targets as the miner has them.

#include "device/cgminer/braiins/graphql_document.h"
#include "device/cgminer/cgminer.h"

namespace cgminer {

// From the command's config ("command" and "data"), or the check's error text.
common::Result<graphql::Variables> autotuningInput(const Json& config);

}  // namespace cgminer
