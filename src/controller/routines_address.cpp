// The address routines: the availability check of a running device and the reconnection of a
// device whose driver could not be built. Both find a miner by its MAC in the ARP table; the
// reconnection first talks to the stored address, since the kernel learns an address's MAC only
// when something talks to it.

#include <optional>
#include <vector>

#include "controller/device_controller.h"
#include "controller/routine_guard.h"
#include "controller/routines.h"
#include "device/collection.h"
#include "logger/logger.h"
#include "scanner/mac_formats.h"
#include "scanner/port_scan.h"

namespace controller {
namespace {

// Whether `reported` is the stored MAC; logs why not.
bool sameMac(std::int64_t id, const std::string& stored, const std::string& reported) {
    const auto storedForm = scanner::NormalizeMAC(stored);
    if (!storedForm) {
        logger::error().format("Failed to parse MAC address for device with ID %d mac %s: %v\n", id,
                               stored, storedForm.error());
        return false;
    }
    const auto reportedForm = scanner::NormalizeMAC(reported);
    if (!reportedForm) {
        logger::error().format("Failed to parse MAC address for device with ID %d mac %s: %v\n", id,
                               reported, reportedForm.error());
        return false;
    }
    if (*storedForm != *reportedForm) {
        logger::error().format("MAC address for device with ID %d has changed from %s to %s\n", id,
                               stored, reported);
        return false;
    }
    return true;
}

// Whether the miner behind `device` reports the stored MAC.
asio::awaitable<bool> reportsMac(device::Device& device, const database::Device& info) {
    const auto mac = co_await device.GetMacAddress();
    if (!mac) {
        logger::error().format("Failed to get MAC address for device with ID %d: %v\n", info.ID,
                               mac.error());
        co_return false;
    }
    co_return sameMac(info.ID, info.MacAddress, *mac);
}

// The addresses whose ARP entries show the MAC.
asio::awaitable<common::Result<std::vector<std::string>>> searchArp(const ControllerPtr& controller,
                                                                    std::string mac) {
    auto factory = controller->dependencies().arpSearch;
    auto search = [mac = std::move(mac), factory] {
        return scanner::findIPInNetwork(mac, factory);
    };
    co_return co_await controller->blocking(std::move(search));
}

// Whether the miner answering at `address` is this device: a driver can be built for it and it
// reports the stored MAC.
asio::awaitable<bool> answersAt(const ControllerPtr& controller, const database::Device& info,
                                const std::string& address) {
    const auto built = co_await controller->dependencies().newDevice(
        address, info.User, info.Password, info.ID, controller->settings().DatabaseConf);
    if (!built) {
        logger::error().format("Failed to create device API for device with ID %d: %v\n", info.ID,
                               built.error());
        co_return false;
    }
    co_return co_await reportsMac(**built, info);
}

// One bounded contact with the stored address: a TCP connect to the miner API port within the
// request time-out, nothing sent. A miner that was down leaves its ARP entry FAILED, and nothing
// else talks to the address; the connect makes the kernel resolve it again. True when the
// connection opened.
asio::awaitable<bool> contactStoredAddress(const ControllerPtr& controller,
                                           const std::string& address) {
    if (address.empty() || address == device::kUnspecifiedAddress) {
        co_return false;  // the placeholder is nobody on the network
    }
    auto timeout = controller->settings().DatabaseConf.TimeoutRequest;
    if (timeout <= std::chrono::nanoseconds::zero()) {
        timeout = scanner::kProbeTimeout;
    }
    auto contact = scanner::TCPScan(address, scanner::kMinerAPIPort, timeout,
                                    *controller->dependencies().dialer);
    co_return co_await std::move(contact) != 0;
}

asio::awaitable<common::Status> storeAddress(const ControllerPtr& controller, std::int64_t id,
                                             std::string address) {
    auto* store = controller->dependencies().store;
    auto update = [store, id, address] { return store->UpdateDeviceIP(id, address); };
    auto stored = co_await controller->blocking(std::move(update));
    if (!stored) {
        logger::error().format("Failed to update IP for device with ID %d: %v\n", id,
                               stored.error());
    }
    co_return stored;
}

}  // namespace

asio::awaitable<void> checkDeviceAvailability(ControllerPtr controller, ContextPtr context,
                                              DeviceRun run) {
    RoutineGuard guard("checkDeviceAvailability", run.routines);
    const auto period = controller->timing().availabilityPeriod;
    // While the miner is missing it is looked for every reconnection period, as a miner whose
    // driver could not be built is: one that comes back elsewhere is followed as soon.
    const auto whileMissing =
        std::min<std::chrono::nanoseconds>(period, controller->settings().RetryConnectionTimeout);
    while (!run.stop->cancelled()) {
        const auto info = context->info();
        const bool available = co_await reportsMac(*run.device, info);
        if (!available) {
            const auto found = co_await searchArp(controller, info.MacAddress);
            if (!found) {
                logger::warning().format("Failed to find device with MAC %s on the network: %v\n",
                                         info.MacAddress, found.error());
            }
            for (const auto& address : found.value_or(std::vector<std::string>{})) {
                if (run.stop->cancelled()) {
                    co_return;
                }
                if (!co_await answersAt(controller, info, address) ||
                    !co_await storeAddress(controller, info.ID, address)) {
                    continue;
                }
                logger::info().format("Device with ID %d with MAC: %s has new IP %s\n", info.ID,
                                      info.MacAddress, address);
                context->setIP(address);
                // A separate task: the restart waits for this routine, which ends now.
                controller->spawn(controller->restartDevice(context->key()));
                co_return;
            }
        }
        if (!co_await run.stop->waitFor(available ? period : whileMissing)) {
            co_return;
        }
    }
}

asio::awaitable<void> retryDeviceConnection(ControllerPtr controller, ContextPtr context,
                                            DeviceRun run) {
    Ticker ticker(*run.stop, controller->settings().RetryConnectionTimeout);
    while (co_await ticker.next()) {
        const auto info = context->info();
        // A miner that answers where it was stored is rebuilt there at once; otherwise the
        // contact has at least refreshed its ARP entry for the search below.
        if (co_await contactStoredAddress(controller, info.IP) && !run.stop->cancelled() &&
            co_await answersAt(controller, info, info.IP)) {
            logger::info().format("Device with ID %d with MAC: %s answers again at %s\n", info.ID,
                                  info.MacAddress, info.IP);
            co_await controller->restartDevice(context->key());
            co_return;
        }
        const auto found = co_await searchArp(controller, info.MacAddress);
        if (!found) {
            continue;
        }
        std::optional<std::string> stored;
        for (const auto& address : *found) {
            if (run.stop->cancelled()) {
                co_return;
            }
            if (!co_await answersAt(controller, info, address)) {
                continue;
            }
            if (co_await storeAddress(controller, info.ID, address)) {
                stored = address;
            }
            break;
        }
        if (!stored) {
            continue;
        }
        context->setIP(*stored);
        // Not counted by the wait group, so the restart does not wait for this routine.
        co_await controller->restartDevice(context->key());
        logger::info().format("Device with ID %d with MAC: %s has new IP %s\n", info.ID,
                              info.MacAddress, *found);
        co_return;
    }
}

}  // namespace controller
