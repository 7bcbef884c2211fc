// Scanning address ranges for miners that are not managed yet.

#include <algorithm>
#include <atomic>
#include <string>

#include "database/connector.h"
#include "device/device_types/device_types.h"
#include "logger/logger.h"
#include "logger/stdout.h"
#include "scanner/ip_range.h"
#include "server/endpoints.h"
#include "server/loop_bridge.h"
#include "server/request_body.h"

namespace server {
namespace {

// One scan covers at most a /16, in one item or many: a farm segment is never larger, and every
// address costs a probe.
constexpr std::uint64_t kMostAddressesPerScan = scanner::kMaxAddressesPerItem;

// Clears the flag of the scan in progress when the scan ends, however it ends.
struct ScanInProgress {
    std::atomic<bool>& flag;
    ~ScanInProgress() { flag = false; }
};

void refuseScan(Exchange& exchange, int status, const std::string& message) {
    exchange.setStatus(status);
    renderJSON(exchange, Json{{"message", message}});
}

// As the items print in the scan's trace: [{ip 10.0.0.1} {range 10.0.0.2-10.0.0.9}].
std::string itemsText(const std::vector<scanner::IPRangeFormat>& items) {
    std::string text = "[";
    for (const auto& item : items) {
        if (text.size() > 1) {
            text += ' ';
        }
        text += "{" + item.Type + " " + item.Value + "}";
    }
    return text + "]";
}

std::int64_t typeIdOf(const MinerTypes& types, const std::string& code) {
    std::int64_t id = 0;
    for (const auto& type : types) {
        if (type.Code == code) {
            id = type.ID;
        }
    }
    return id;
}

}  // namespace

void Endpoints::scanNetwork(Exchange& exchange) {
    BodyReader body(exchange.request.body);
    std::vector<scanner::IPRangeFormat> items;
    for (const auto& item : body.root().objects("ips")) {
        items.push_back({item.text("type"), item.text("value")});
    }
    if (body.error()) {
        logger::debug().print(*body.error());
    }
    if (const auto total = scanner::addressCount(items); total > kMostAddressesPerScan) {
        refuseScan(exchange, 400,
                   "the scan names " + std::to_string(total) + " addresses; at most " +
                       std::to_string(kMostAddressesPerScan) + " (a /16) can be scanned at once");
        return;
    }
    // One scan at a time: each one probes up to a /16 and identifies what answers.
    if (scanning_->exchange(true)) {
        refuseScan(exchange, 409, "a scan is already running; try again when it has finished");
        return;
    }
    const ScanInProgress inProgress{*scanning_};

    auto types = awaitOnLoop(deps_.loop, deps_.cloud->getMinerTypes());
    if (!types) {
        exchange.setStatus(404);
    }
    const auto catalogue = types ? std::move(*types) : MinerTypes{};

    logger::Println(itemsText(items));
    auto found = awaitOnLoop(deps_.loop, deps_.scanner->ScanNetwork(items));
    const auto managed = deps_.store->GetDevices();
    std::erase_if(found, [&](const std::string& address) {
        return std::ranges::any_of(managed,
                                   [&](const database::Device& d) { return d.IP == address; });
    });

    const auto infos = found.empty() ? std::vector<device::DeviceInfo>()
                                     : awaitOnLoop(deps_.loop, deps_.devices->IdentifyAll(found));
    std::vector<Json> devices;
    for (std::size_t i = 0; i < found.size(); ++i) {
        auto info = infos[i];
        if (info.error) {
            logger::Println("problem in load info:", *info.error);
        }
        if (info.model.empty()) {
            info.model = "undefined";
        }
        const auto code = device_types::FindBestMatch(info.model, catalogue);
        devices.push_back(Json{{"ip", found[i]},
                               {"model", info.model},
                               {"mac", info.mac},
                               {"type_code", code},
                               {"typeId", typeIdOf(catalogue, code)}});
    }
    renderJSON(exchange, Json{{"result", {{"devices", listOrNull(devices)}}}});
}

}  // namespace server
