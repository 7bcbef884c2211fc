#include "scanner/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace scanner {
namespace {

// macOS refuses RLIM_INFINITY for descriptors; its per-process ceiling is commonly 10240.
constexpr rlim_t kCeilingWhenUnlimited = 10240;

// No scan ever needs more connects in flight than it has addresses in one item.
constexpr std::size_t kMostProbesInFlight = 65536;

constexpr std::uint64_t kKeptPerDevice = 3;
constexpr std::uint64_t kLeastReserve = 256;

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

std::uint64_t devicesHeldBy(std::uint64_t softDescriptorLimit) {
    if (softDescriptorLimit == UINT64_MAX) {
        return UINT64_MAX;
    }
    const auto reserve = std::max(kLeastReserve, softDescriptorLimit / 10);
    return softDescriptorLimit > reserve ? (softDescriptorLimit - reserve) / kKeptPerDevice : 0;
}

std::optional<std::string> descriptorShortage(std::uint64_t softDescriptorLimit,
                                              std::uint64_t devices) {
    const auto held = devicesHeldBy(softDescriptorLimit);
    if (devices <= held) {
        return std::nullopt;
    }
    return "the open-file limit of " + std::to_string(softDescriptorLimit) + " holds about " +
           std::to_string(held) + " managed devices (" + std::to_string(kKeptPerDevice) +
           " connections each) and " + std::to_string(devices) +
           " are stored: devices beyond it will fail to connect until the limit is raised "
           "(the service's LimitNOFILE=, or ulimit -Hn for the user)";
}

}  // namespace scanner
