#pragma once

// One device action run on many managed miners: a bounded number at a time, each waited for
// until its own deadline, every miner answered with the driver's result.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/async.h"
#include "server/seams.h"

namespace server {

struct CommandOutcome {
    std::int64_t id = 0;
    bool ok = false;
    std::string message;  // the driver's error, or why the miner was not asked
};

// The outcomes keep the order of `ids`. Runs on `loop` (a strand of it, inside).
asio::awaitable<std::vector<CommandOutcome>> runCommands(asio::any_io_executor loop,
                                                         std::shared_ptr<Controller> controller,
                                                         std::vector<std::int64_t> ids,
                                                         interfaces::ControlRequest command,
                                                         CommandRunOptions options);

}  // namespace server
