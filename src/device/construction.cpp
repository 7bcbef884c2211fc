#include "device/construction.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <exception>
#include <mutex>
#include <utility>

#include "device/cgminer/cgminer.h"
#include "device/collection.h"
#include "device/empty_device/empty_device.h"
#include "device/whatsminer/whatsminer.h"
#include "device/whatsminer/whatsminer_decoders.h"
#include "logger/logger.h"

namespace device {
namespace {

DriverRequest probeRequest(std::string address, std::string password,
                           std::chrono::nanoseconds timeout = kProbeTimeout) {
    return {.host = std::move(address),
            .username = kProbeUser,
            .password = std::move(password),
            .timeoutRequest = timeout,
            .timeoutCache = kProbeTimeout,
            .downloadLog = true};
}

asio::awaitable<MinerPtr> newCGMiner(const Environment& environment, DriverRequest request) {
    co_return co_await environment.newCGMiner(std::move(request));
}

std::shared_ptr<whatsminer::Whatsminer> newWhatsminer(const DriverRequest& request) {
    return std::make_shared<whatsminer::Whatsminer>(request.host, request.port, request.password,
                                                    request.timeoutRequest, request.timeoutCache,
                                                    request.downloadLog);
}

// A Whatsminer's cgminer-style API may pass a cgminer family's check: the maker's marks in a
// reply detection read keep the address from the cgminer families. Only replies already read
// are looked at; nothing is sent.
bool detectionMetWhatsminer(const std::shared_ptr<interfaces::Miner>& scope) {
    const auto* detected = dynamic_cast<const cgminer::Cgminer*>(scope.get());
    if (detected == nullptr || !detected->memo()) {
        return false;
    }
    for (const char* command : {"version", "stats"}) {
        const auto entry = detected->memo()->entry<cgminer::SharedJson>(command);
        const auto answer = detected->memo()->answerOf(*entry);
        if (answer && *answer && **answer && whatsminer::looksLikeWhatsminer(***answer)) {
            return true;
        }
    }
    return false;
}

// The MAC of a scanned address: the ARP table first, then the miner itself; the placeholder
// address only asks the miner. Fills `info.mac`, or `info.error` when neither knows it.
asio::awaitable<void> addMac(const Environment& environment, interfaces::Miner& miner,
                             const std::string& address, DeviceInfo& info) {
    if (address != kUnspecifiedAddress) {
        auto fromTable = co_await lookupArpMac(environment, address);
        if (fromTable) {
            info.mac = std::move(*fromTable);
            co_return;
        }
        logger::debug().print("GetDeviceInfo,GetMacAddress by scanner: ", fromTable.error());
    }
    auto fromMiner = co_await miner.GetMacAddress();
    if (!fromMiner) {
        logger::info().print("GetDeviceInfo,GetMacAddress: ", fromMiner.error());
        info.error = fromMiner.error();
        co_return;
    }
    info.mac = std::move(*fromMiner);
}

// What classification found: the kind, and for a cgminer-API address the driver it built, with
// the scope its model was read through (which still holds what detection read).
struct Classified {
    DriverKind kind = DriverKind::EmptyDevice;
    MinerPtr driver;
    std::shared_ptr<interfaces::Miner> scope;
    std::string model;
};

// Classification with the driver `request` describes: "0.0.0.0" is the placeholder (nothing
// contacted); otherwise the cgminer-API driver must read the model (and detection must not have
// met a Whatsminer), else a Whatsminer driver must: its model, or at least a get_version answer
// that shows a Whatsminer. The driver built is the one kept.
asio::awaitable<common::Result<Classified>> classify(const Environment& environment,
                                                     DriverRequest request) {
    Classified found;
    if (request.host == kUnspecifiedAddress) {
        found.driver = std::make_shared<empty_device::EmptyDevice>();
        co_return found;
    }
    const auto address = request.host;
    auto whatsminerRequest = request;
    found.driver = co_await newCGMiner(environment, std::move(request));
    found.scope = found.driver->collectionScope();
    auto& reader = found.scope ? *found.scope : *found.driver;
    if (auto model = co_await reader.GetDeviceType()) {
        if (!detectionMetWhatsminer(found.scope)) {
            logger::info().print(address, " is NewCGMiner");
            found.kind = DriverKind::NewCGMiner;
            found.model = std::move(*model);
            co_return found;
        }
        logger::info().print(address, " answers as a Whatsminer, not as ", *model);
    }
    const auto whatsminer = newWhatsminer(whatsminerRequest);
    auto scope = whatsminer->collectionScope();
    auto model = co_await scope->GetDeviceType();
    if (model || whatsminer->identified()) {
        logger::info().print(address, " is Whatsminer");
        found.kind = DriverKind::Whatsminer;
        found.driver = whatsminer;
        found.scope = std::move(scope);
        found.model = model ? std::move(*model) : std::string("WhatsMiner");
        co_return found;
    }
    logger::info().print(model.error());
    co_return common::fail(common::Sprintf("unknown type device ip:%s", address));
}

// Coroutine results are filled in place and returned by name: g++ 12 mishandles braced
// temporaries in co_return and in coroutine arguments.
asio::awaitable<MinerIdentity> identifyUnbounded(const Environment& environment,
                                                 std::string address, bool withFirmware) {
    MinerIdentity identity;
    // No single request may outlast the deadline, so that ending the identification at the
    // deadline never waits for one.
    const auto timeout = std::min(kProbeTimeout, environment.identifyDeadline);
    auto classified =
        co_await classify(environment, probeRequest(address, environment.probePassword, timeout));
    if (!classified) {
        logger::info().print(classified.error());
        identity.info.error = classified.error();
        co_return identity;
    }
    logger::debug().line("Create new device", kindName(classified->kind), address);
    // The model, MAC and firmware come through the classification's scope: what detection
    // read is not asked again.
    auto& miner = classified->scope ? *classified->scope : *classified->driver;
    if (classified->kind == DriverKind::EmptyDevice) {
        auto model = co_await miner.GetDeviceType();
        classified->model = model.value_or(std::string());
    }
    identity.info.model = std::move(classified->model);
    co_await addMac(environment, miner, address, identity.info);
    if (withFirmware) {
        auto firmware = co_await miner.GetFirmwareVersion();
        identity.firmware = firmware.value_or(std::string());
    }
    co_return identity;
}

asio::awaitable<MinerIdentity> identify(const Environment& environment, std::string address,
                                        bool withFirmware) {
    using namespace asio::experimental::awaitable_operators;
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer deadline(executor, environment.identifyDeadline);
    // Named: g++ 12 mishandles temporaries in co_await expressions.
    auto identifying = identifyUnbounded(environment, address, withFirmware);
    auto waiting = deadline.async_wait(asio::use_awaitable);
    auto outcome = co_await (std::move(identifying) || std::move(waiting));
    if (outcome.index() == 0) {
        co_return std::move(std::get<0>(outcome));
    }
    MinerIdentity identity;
    identity.info.error = common::Error{"identification of " + address + " took longer than " +
                                        common::formatGoDuration(environment.identifyDeadline)};
    logger::info().print(*identity.info.error);
    co_return identity;
}

}  // namespace

std::string_view kindName(DriverKind kind) {
    switch (kind) {
        case DriverKind::NewCGMiner:
            return "NewCGMiner";
        case DriverKind::Whatsminer:
            return "Whatsminer";
        case DriverKind::EmptyDevice:
            return "EmptyDevice";
    }
    return "EmptyDevice";
}

asio::awaitable<common::Result<DriverKind>> getDeviceType(const Environment& environment,
                                                          std::string address,
                                                          std::string password) {
    auto classified =
        co_await classify(environment, probeRequest(std::move(address), std::move(password)));
    if (!classified) {
        co_return std::unexpected(classified.error());
    }
    co_return classified->kind;
}

asio::awaitable<common::Result<std::shared_ptr<ManagedDevice>>> buildDevice(
    const Environment& environment, std::string address, std::string user, std::string password,
    std::int64_t id, ConfigDevice config) {
    DriverRequest request{.host = address,
                          .username = std::move(user),
                          .password = std::move(password),
                          .timeoutRequest = config.TimeoutRequest,
                          .timeoutCache = config.TimeoutCacheLog,
                          .downloadLog = config.WhatsminerDownloadLog};
    auto classified = co_await classify(environment, std::move(request));
    if (!classified) {
        logger::info().print(classified.error());
        co_return std::unexpected(classified.error());
    }
    co_return std::make_shared<ManagedDevice>(std::move(classified->driver), id, std::move(address),
                                              config, environment);
}

asio::awaitable<common::Result<std::shared_ptr<Device>>> NewDevice(
    const Environment& environment, std::string address, std::string user, std::string password,
    std::int64_t id, ConfigDevice config) {
    auto device = co_await buildDevice(environment, std::move(address), std::move(user),
                                       std::move(password), id, config);
    if (!device) {
        co_return std::unexpected(device.error());
    }
    co_await (*device)->update();
    co_return std::move(*device);
}

asio::awaitable<DeviceInfo> GetDeviceInfo(const Environment& environment, std::string address) {
    auto identity = co_await identify(environment, std::move(address), false);
    co_return std::move(identity.info);
}

asio::awaitable<MinerIdentity> identifyMiner(const Environment& environment, std::string address) {
    co_return co_await identify(environment, std::move(address), true);
}

asio::awaitable<std::vector<MinerIdentity>> identifyAll(const Environment& environment,
                                                        std::vector<std::string> addresses,
                                                        IdentifyOptions options) {
    std::vector<MinerIdentity> identities(addresses.size());
    std::atomic<std::size_t> next{0};
    std::mutex progress;
    std::size_t finished = 0;
    // Each worker takes the next address nobody has taken; the workers bound the probes.
    auto worker = [&]() -> asio::awaitable<void> {
        for (auto at = next++; at < addresses.size(); at = next++) {
            auto identifying = identify(environment, addresses[at], options.withFirmware);
            identities[at] = co_await std::move(identifying);
            if (options.onIdentified) {
                std::lock_guard lock(progress);
                options.onIdentified(++finished, addresses[at]);
            }
        }
    };
    const auto executor = co_await asio::this_coro::executor;
    using Worker = decltype(asio::co_spawn(executor, worker(), asio::deferred));
    std::vector<Worker> workers;
    for (std::size_t i = 0;
         i < std::min(std::max<std::size_t>(options.inFlight, 1), addresses.size()); ++i) {
        workers.push_back(asio::co_spawn(executor, worker(), asio::deferred));
    }
    if (workers.empty()) {
        co_return identities;
    }
    // Every worker is waited for before a failure is passed on: they use this frame.
    auto group = asio::experimental::make_parallel_group(std::move(workers));
    auto allDone = group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    const auto [order, failures] = co_await std::move(allDone);
    for (const auto& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    co_return identities;
}

asio::awaitable<common::Result<bool>> CheckPassword(const Environment& environment,
                                                    std::string address, std::string password) {
    auto classified =
        co_await classify(environment, probeRequest(std::move(address), std::move(password)));
    if (!classified) {
        logger::info().print(classified.error());
        co_return std::unexpected(classified.error());
    }
    // The credential check runs on the driver itself, never through a read scope.
    classified->scope.reset();
    auto accepted = co_await classified->driver->CheckPassword();
    if (!accepted) {
        logger::info().print("CheckPassword: ", accepted.error());
    }
    co_return accepted;
}

}  // namespace device
