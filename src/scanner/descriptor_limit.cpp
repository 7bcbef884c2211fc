#include "scanner/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace scanner {
namespace {

// macOS refuses RLIM_INFINITY for descriptors; its per-process ceiling is commonly 10240.
constexpr rlim_t kCeilingWhenUnlimited = 10240;

// No scan ever needs more connects in flight than it has addresses in one item.
constexpr std::size_t kMostProbesInFlight = 65536;

}  // namespace

std::uint64_t raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0 && limit.rlim_max == RLIM_INFINITY) {
            raised.rlim_cur = std::max(limit.rlim_cur, kCeilingWhenUnlimited);
            setrlimit(RLIMIT_NOFILE, &raised);
        }
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : limit.rlim_cur;
}

std::size_t probeLimitFor(std::uint64_t softDescriptorLimit) {
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(softDescriptorLimit / 2, 1, kMostProbesInFlight));
}

}  // namespace scanner
