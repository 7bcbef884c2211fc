#include "server/metrics_text.h"

#include <functional>
#include <string_view>

#include "server/live_view.h"
#include "server/metrics_format.h"

namespace server {
namespace {

template <class Number>
void closeSample(std::string& out, Number value) {
    out.append("} ");
    appendNumber(out, value);
    out += '\n';
}

// name{device_id="1",address="10.0.0.5",model="s19"[,extra="v"]} value
template <class Number>
void appendSample(std::string& out, std::string_view name, const DeviceLive& device, Number value,
                  std::string_view extraLabel = {}, std::int64_t extraValue = 0) {
    appendMinerLabels(out, name, device);
    if (!extraLabel.empty()) {
        out.append(",").append(extraLabel).append("=\"");
        appendNumber(out, extraValue);
        out += '"';
    }
    closeSample(out, value);
}

// The same with a text label: name{device_id=...,label="text"} value
template <class Number>
void appendLabelledSample(std::string& out, std::string_view name, const DeviceLive& device,
                          Number value, std::string_view label, std::string_view text) {
    appendMinerLabels(out, name, device);
    out.append(",").append(label).append("=\"");
    appendLabelValue(out, text);
    out += '"';
    closeSample(out, value);
}

template <class Number>
void appendAgentSample(std::string& out, std::string_view name, std::string_view type,
                       std::string_view help, Number value) {
    appendFamily(out, name, type, help);
    out.append(name).append(" ");
    appendNumber(out, value);
    out += '\n';
}

bool answered(const DeviceLive& device) {
    return device.last && device.last->answered;
}

}  // namespace

std::string metricsText(const LiveReport& report, std::chrono::system_clock::time_point now,
                        const CloudLinkState& cloud) {
    std::string out;
    out.reserve(512 + report.devices.size() * 900);
    const auto forEach = [&](std::string_view name, std::string_view type, std::string_view help,
                             const std::function<void(const DeviceLive&)>& write) {
        appendFamily(out, name, type, help);
        for (const auto& device : report.devices) {
            write(device);
        }
    };

    std::int64_t online = 0;
    std::int64_t linked = 0;
    forEach("vetra_miner_up", "gauge",
            "1 while the miner answers its collections, 0 when it is offline.",
            [&](const DeviceLive& device) {
                const bool up = isOnline(device, report.period, now);
                online += up ? 1 : 0;
                linked += device.cloudLinked ? 1 : 0;
                appendSample(out, "vetra_miner_up", device, std::int64_t{up ? 1 : 0});
            });
    forEach("vetra_miner_credentials_valid", "gauge",
            "1 while the miner accepts the stored credentials.", [&](const DeviceLive& device) {
                appendSample(out, "vetra_miner_credentials_valid", device,
                             std::int64_t{device.correctPassword ? 1 : 0});
            });
    forEach("vetra_miner_last_seen_timestamp_seconds", "gauge",
            "When a collection last got an answer from the miner (Unix time).",
            [&](const DeviceLive& device) {
                if (device.lastAnswered.time_since_epoch().count() != 0) {
                    const auto at =
                        std::chrono::duration<double>(device.lastAnswered.time_since_epoch());
                    appendSample(out, "vetra_miner_last_seen_timestamp_seconds", device,
                                 at.count());
                }
            });
    forEach("vetra_miner_state", "gauge",
            "1 for the miner's current state (hashing, sleeping, degraded, offline, "
            "invalid_credentials), 0 for the others.",
            [&](const DeviceLive& device) {
                const auto current = judge(device, report.period, now).state;
                for (const auto state : kMinerStates) {
                    appendLabelledSample(out, "vetra_miner_state", device,
                                         std::int64_t{state == current ? 1 : 0}, "state",
                                         stateName(state));
                }
            });
    forEach("vetra_miner_hashrate_hashes_per_second", "gauge",
            "Hash rate of the last collection, all boards, hashes per second.",
            [&](const DeviceLive& device) {
                if (const auto rate = hashesPerSecond(device)) {
                    appendLabelledSample(out, "vetra_miner_hashrate_hashes_per_second", device,
                                         *rate, "algorithm", hashUnitOf(device).algorithm);
                }
            });
    forEach("vetra_miner_hashrate_ghs", "gauge",
            "Hash rate of the last collection, all boards, GH/s (hashes per second / 1e9).",
            [&](const DeviceLive& device) {
                if (const auto rate = hashesPerSecond(device)) {
                    appendSample(out, "vetra_miner_hashrate_ghs", device, *rate / 1e9);
                }
            });
    forEach("vetra_miner_chip_temperature_celsius", "gauge",
            "Chip temperature reported per hash board, °C.", [&](const DeviceLive& device) {
                if (!answered(device)) {
                    return;
                }
                std::int64_t board = 0;
                for (const auto temp : device.last->chipTemps) {
                    appendSample(out, "vetra_miner_chip_temperature_celsius", device, temp, "board",
                                 board++);
                }
            });
    forEach("vetra_miner_chip_temperature_max_celsius", "gauge",
            "The hottest chip reading of the last collection, °C.", [&](const DeviceLive& device) {
                if (answered(device) && device.last->maxChipTemp) {
                    appendSample(out, "vetra_miner_chip_temperature_max_celsius", device,
                                 *device.last->maxChipTemp);
                }
            });
    forEach("vetra_miner_fan_rpm", "gauge", "Fan speeds, RPM.", [&](const DeviceLive& device) {
        if (!answered(device)) {
            return;
        }
        std::int64_t fan = 0;
        for (const auto rpm : device.last->fans) {
            appendSample(out, "vetra_miner_fan_rpm", device, rpm, "fan", fan++);
        }
    });
    forEach("vetra_miner_power_watts", "gauge", "Power the hash boards report, W.",
            [&](const DeviceLive& device) {
                if (answered(device)) {
                    appendSample(out, "vetra_miner_power_watts", device, device.last->power);
                }
            });
    forEach("vetra_miner_collection_duration_seconds", "gauge",
            "How long the last state collection took.", [&](const DeviceLive& device) {
                if (device.last) {
                    appendSample(out, "vetra_miner_collection_duration_seconds", device,
                                 std::chrono::duration<double>(device.last->duration).count());
                }
            });
    forEach("vetra_miner_collection_errors_total", "counter",
            "Collections the miner did not answer.", [&](const DeviceLive& device) {
                appendSample(out, "vetra_miner_collection_errors_total", device, device.unanswered);
            });
    forEach("vetra_miner_collection_failed_readings", "gauge",
            "Readings of the last collection that failed and fell back.",
            [&](const DeviceLive& device) {
                if (device.last) {
                    appendSample(out, "vetra_miner_collection_failed_readings", device,
                                 std::int64_t{device.last->failedReadings});
                }
            });

    appendAgentSample(out, "vetra_devices", "gauge", "Miners the agent manages.",
                      static_cast<std::int64_t>(report.devices.size()));
    appendAgentSample(out, "vetra_devices_online", "gauge", "Managed miners that are online.",
                      online);
    appendAgentSample(out, "vetra_cloud_links_up", "gauge",
                      "Managed miners whose real-time publish connection to the cloud is up.",
                      linked);
    appendAgentSample(out, "vetra_publications_total", "counter",
                      "State payloads published to the cloud since the controller started.",
                      report.publications);
    appendAgentSample(out, "vetra_missed_periods_total", "counter",
                      "Publication periods skipped because a collection was still running.",
                      report.missedPeriods);
    appendAgentSample(out, "vetra_collection_errors_total", "counter",
                      "Collections in which the miner did not answer.", report.collectionErrors);
    appendMinerDetails(out, report);
    appendAgentSample(out, "vetra_cloud_link_up", "gauge",
                      "1 while the agent's exchanges reach the cloud service.",
                      std::int64_t{cloud.state == "connected" ? 1 : 0});
    appendFamily(out, "vetra_hashrate_total_hashes_per_second", "gauge",
                 "Hash rate of the miners that answered, per algorithm, hashes per second.");
    for (const auto& total : totalsByAlgorithm(report)) {
        out.append("vetra_hashrate_total_hashes_per_second{algorithm=\"");
        appendLabelValue(out, total.algorithm);
        out.append("\"} ");
        appendNumber(out, total.hashes);
        out += '\n';
    }
    return out;
}

}  // namespace server
