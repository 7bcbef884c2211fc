// The series read from each miner's whole last collection: what Grafana's drill-down and the
// alert rules need beside the headline readings.

#include <initializer_list>
#include <utility>

#include "server/live_json.h"
#include "server/metrics_format.h"
#include "server/metrics_text.h"
#include "server/uptime_text.h"

namespace server {
namespace {

using Label = std::pair<std::string_view, std::string_view>;

// name{device_id="1",address="10.0.0.5",model="s19",<extra labels>} value
template <class Number>
void appendSeries(std::string& out, std::string_view name, const DeviceLive& device,
                  std::initializer_list<Label> extra, Number value) {
    // Leaves the label braces open, so the extra labels can follow with a leading comma and the
    // brace is closed after them.
    appendMinerLabels(out, name, device);
    for (const auto& [label, text] : extra) {
        out.append(",").append(label).append("=\"");
        // Values go through the label writer, as they can come from a miner; label names are
        // written as they are and have to be valid already.
        appendLabelValue(out, text);
        out += '"';
    }
    out.append("} ");
    appendNumber(out, value);
    out += '\n';
}

// Writes the heading once and then walks all the miners, because the text format wants the samples
// of one metric together. `write` may add nothing for a miner, and the heading stands even when no
// series follows.
template <class Write>
void family(std::string& out, const LiveReport& report, std::string_view name,
            std::string_view type, std::string_view help, Write write) {
    appendFamily(out, name, type, help);
    for (const auto& device : report.devices) {
        write(device);
    }
}

}  // namespace

// Walks the report anew for each metric instead of writing a miner's metrics in one go, which
// would interleave the families. A miner without an answered collection keeps its info series and
// has no others here.
void appendMinerDetails(std::string& out, const LiveReport& report) {
    family(out, report, "vetra_miner_info", "gauge",
           "1 for every managed miner; its model name, firmware, MAC, firmware family and pool in "
           "use as labels (empty until a collection answered).",
           [&](const DeviceLive& device) {
               const auto* state = answeredState(device);
               const std::string_view none;
               // The information is in the labels and the value is a constant 1, so a query can
               // join these labels to other series by device. `device.last` is read only when
               // `state` is set, which implies a last collection.
               appendSeries(out, "vetra_miner_info", device,
                            {{"model_name", state ? std::string_view(state->deviceType) : none},
                             {"firmware", state ? std::string_view(state->FirmwareVersion) : none},
                             {"mac", device.mac},
                             {"family", state ? std::string_view(state->family) : none},
                             {"pool", state ? std::string_view(device.last->activePool) : none}},
                            std::int64_t{1});
           });
    family(out, report, "vetra_miner_uptime_seconds", "gauge",
           "Time since the miner started, as it reports it.", [&](const DeviceLive& device) {
               const auto* state = answeredState(device);
               // Without an answer or a readable uptime the series is left out; a 0 would look
               // like a miner that has just restarted.
               if (const auto seconds = state ? uptimeSeconds(state->Uptime) : std::nullopt) {
                   appendSeries(out, "vetra_miner_uptime_seconds", device, {}, *seconds);
               }
           });
    // Shared by the per-board gauges: `value` picks the reading and is given the miner as well,
    // since the factor for a rate depends on its algorithm. The inner lambda captures by
    // reference, which works because `family` calls it before returning.
    const auto perBoard = [&](std::string_view name, std::string_view help, auto value) {
        family(out, report, name, "gauge", help, [&](const DeviceLive& device) {
            const auto* state = answeredState(device);
            // No answer, or an answer without board data, gives no series instead of zeros.
            if (state == nullptr || !state->Chains) {
                return;
            }
            for (const auto& chain : *state->Chains) {
                // The label is the index the miner gives the board, not the place in the list, so
                // a board left out of the list does not renumber the others.
                const auto board = std::to_string(chain.Index);
                appendSeries(out, name, device, {{"board", board}}, value(device, chain));
            }
        });
    };
    perBoard("vetra_miner_board_hashrate_hashes_per_second", "Hash rate of one hash board.",
             [](const DeviceLive& device, const interfaces::Chain& chain) {
                 // In the firmware's unit of the miner's algorithm (MH/s for scrypt).
                 return static_cast<double>(chain.Rate) * hashUnitOf(device).hashesPerReading;
             });
    perBoard("vetra_miner_board_temperature_celsius", "Temperature of one hash board's sensor, °C.",
             [](const DeviceLive&, const interfaces::Chain& chain) {
                 return std::int64_t{chain.TempBoard};
             });
    // Typed as a counter because shares add up from the miner's start; when a restart sets them
    // back, Prometheus's rate functions treat the drop as a reset.
    const auto perPool = [&](std::string_view name, std::string_view help, auto value) {
        family(out, report, name, "counter", help, [&](const DeviceLive& device) {
            const auto* state = answeredState(device);
            if (state == nullptr || !state->Pools) {
                return;
            }
            // Starts from 0 for each miner. The position is a label of its own because two entries
            // with the same URL would otherwise produce identical series, which Prometheus does
            // not accept within one scrape.
            std::int64_t index = 0;
            for (const auto& pool : *state->Pools) {
                const auto position = std::to_string(index++);
                // The stratum address stands in when the plain URL is empty; if both are empty,
                // the label is empty and the position still tells the pools apart.
                const auto& url = pool.URL.empty() ? pool.StratumURL : pool.URL;
                appendSeries(out, name, device, {{"pool", position}, {"url", url}}, value(pool));
            }
        });
    };
    perPool("vetra_miner_pool_accepted_shares_total",
            "Shares the pool accepted, as the miner counts them since it started.",
            [](const interfaces::Pool& pool) { return pool.Accepted; });
    perPool("vetra_miner_pool_rejected_shares_total",
            "Shares the pool rejected, as the miner counts them since it started.",
            [](const interfaces::Pool& pool) { return pool.Rejected; });
}

}  // namespace server
