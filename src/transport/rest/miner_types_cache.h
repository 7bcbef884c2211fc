#pragma once

// The miner types of the cloud, loaded on first use and then kept for the life of the process.
// A failed load leaves the cache unloaded, so the next call tries again; a loaded empty list
// counts as loaded. Safe to use from many coroutines at once: two first loads racing may both
// store their list, and either is correct.

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "common/async.h"
#include "common/error.h"
#include "transport/rest/results.h"

namespace transport {

class MinerTypesCache {
  public:
    using Loader = std::function<common::Task<common::Result<std::vector<MinerType>>>()>;

    common::Task<common::Result<std::vector<MinerType>>> get(Loader load);
    bool loaded() const;

  private:
    mutable std::mutex mutex_;
    std::optional<std::vector<MinerType>> types_;
};

// The process-wide cache.
MinerTypesCache& minerTypesCache();

}  // namespace transport
