#include "transport/rest/miner_types_cache.h"

namespace transport {

common::Task<common::Result<std::vector<MinerType>>> MinerTypesCache::get(Loader load) {
    {
        std::lock_guard lock(mutex_);
        if (types_) {
            co_return *types_;
        }
    }
    auto loaded = co_await load();
    if (!loaded) {
        co_return std::unexpected(loaded.error());
    }
    std::lock_guard lock(mutex_);
    types_ = *loaded;
    co_return std::move(*loaded);
}

bool MinerTypesCache::loaded() const {
    std::lock_guard lock(mutex_);
    return types_.has_value();
}

MinerTypesCache& minerTypesCache() {
    static MinerTypesCache cache;
    return cache;
}

}  // namespace transport
