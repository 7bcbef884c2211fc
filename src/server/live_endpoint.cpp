// The live state of every managed miner, from the controller's kept snapshots.

#include <chrono>

#include "database/connector.h"
#include "server/compression.h"
#include "server/endpoints.h"
#include "server/live_json.h"
#include "server/live_view.h"
#include "server/metrics_text.h"

namespace server {
namespace {

std::int64_t epochMillis(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

}  // namespace

Json deviceJson(const DeviceLive& device, MinerStatus status) {
    Json entry{{"id", device.id},
               {"ip", device.ip},
               {"mac", device.mac},
               {"model", device.model},
               {"status", statusName(status)},
               {"online", status != MinerStatus::Offline},
               {"correct_password", device.correctPassword},
               {"last_seen", nullptr},
               {"hashrate", nullptr},
               {"max_chip_temp", nullptr},
               {"fans", Json::array()},
               {"power", nullptr},
               {"pool", ""},
               {"firmware", ""},
               {"model_name", ""},
               {"collection_ms", nullptr}};
    if (device.lastAnswered.time_since_epoch().count() != 0) {
        entry["last_seen"] = epochMillis(device.lastAnswered);
    }
    if (const auto& last = device.last; last && last->answered) {
        entry["hashrate"] = last->hashRate;
        if (last->maxChipTemp) {
            entry["max_chip_temp"] = *last->maxChipTemp;
        }
        entry["fans"] = last->fans;
        entry["power"] = last->power;
        entry["pool"] = last->activePool;
        entry["firmware"] = last->firmware;
        entry["model_name"] = last->model;
    }
    if (device.last) {
        entry["collection_ms"] = device.last->duration.count();
    }
    addOperatorColumns(entry, device);
    return entry;
}

LiveReport Endpoints::liveReport() const {
    auto report = controllerReport();
    keepLastSeen(report);
    return report;
}

LiveReport Endpoints::controllerReport() const {
    if (const auto current = controller()) {
        return current->Live();
    }
    // Between cycles: the stored miners, none of them seen.
    LiveReport report;
    for (auto& stored : deps_.store->GetDevices()) {
        report.devices.push_back({.id = stored.ID,
                                  .ip = std::move(stored.IP),
                                  .mac = std::move(stored.MacAddress),
                                  .model = std::move(stored.Model),
                                  .correctPassword = stored.CorrectPassword});
    }
    return report;
}

void Endpoints::liveState(Exchange& exchange) {
    const auto report = liveReport();
    const auto now = std::chrono::system_clock::now();
    Json devices = Json::array();
    std::int64_t counts[3] = {0, 0, 0};
    for (const auto& device : report.devices) {
        const auto status = statusOf(device, report.period, now);
        ++counts[static_cast<int>(status)];
        devices.push_back(deviceJson(device, status));
    }
    renderJSON(exchange, Json{{"result",
                               {{"period_ms", report.period.count()},
                                {"now", epochMillis(now)},
                                {"counts",
                                 {{statusName(MinerStatus::Ok), counts[0]},
                                  {statusName(MinerStatus::InvalidCredentials), counts[1]},
                                  {statusName(MinerStatus::Offline), counts[2]}}},
                                {"devices", std::move(devices)}}}});
    // Read every few seconds by each open console: hundreds of kilobytes at a large farm.
    compressIfAccepted(exchange.request, exchange.response);
}

void Endpoints::metrics(Exchange& exchange) {
    exchange.response.status = 200;
    exchange.response.setContent(metricsText(liveReport(), std::chrono::system_clock::now()),
                                 kMetricsContentType);
}

}  // namespace server
