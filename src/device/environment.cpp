#include "device/environment.h"

#include <utility>

#include "device/cgminer/cgminer.h"

namespace device {

asio::awaitable<MinerPtr> buildCGMiner(DriverRequest request) {
    co_return co_await cgminer::NewCGMiner(std::move(request.host), request.port,
                                           std::move(request.username), std::move(request.password),
                                           request.timeoutRequest, request.timeoutCache);
}

asio::awaitable<common::Result<std::string>> lookupArpMac(const Environment& environment,
                                                          std::string address) {
    // A fresh copy of the host's table answers on this thread.
    if (auto fresh = scanner::getMacAddressIfFresh(address, environment.arpCommand)) {
        co_return std::move(*fresh);
    }
    auto lookup = [&environment, address = std::move(address)] {
        return scanner::getMacAddress(address, environment.arpCommand);
    };
    if (environment.blocking == nullptr) {
        co_return lookup();
    }
    co_return co_await common::offload(*environment.blocking, lookup);
}

}  // namespace device
