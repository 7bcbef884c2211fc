// Per-chip readings of the VNish chips page (/api/v1/chips, on the firmware lines that have it):
// each chain's chips, their hash rates and the temperatures of the chips that carry a sensor.

#include <optional>

#include "device/cgminer/reply_values.h"
#include "device/cgminer/vnish/vnish_decoders.h"
#include "device/cgminer/vnish/vnish_members.h"

namespace cgminer::vnish {
namespace {

// Only some chips sit next to a sensor; the others have none (or a null "sensor").
std::optional<double> sensorTemperature(const Json& chip, common::Warnings* warnings) {
    const Json* sensor = objectMember(chip, "sensor");
    if (!sensor) {
        return std::nullopt;
    }
    auto temperature = numberMember(*sensor, "chip_temp");
    if (!temperature) {
        addWarning(warnings, "chip_temp not found in " + sensor->dump(),
                   common::Warning::Level::debug);
    }
    return temperature;
}

// Each chip without a value takes the nearest earlier chip's; chips before the first value
// take that first value; a chain without any value reads zeros.
std::vector<std::int64_t> filledTemperatures(const std::vector<std::optional<double>>& readings) {
    std::optional<double> last;
    for (const auto& reading : readings) {
        if (reading) {
            last = reading;
            break;
        }
    }
    std::vector<std::int64_t> temperatures;
    temperatures.reserve(readings.size());
    for (const auto& reading : readings) {
        if (reading) {
            last = reading;
        }
        temperatures.push_back(last ? truncateToInt64(*last) : 0);
    }
    return temperatures;
}

}  // namespace

common::Result<interfaces::ChipTable> chipRatesFrom(const Json& chips) {
    const Json* chains = listMember(chips, "chains");
    if (!chains) {
        return common::fail("vnishGetChips error: chains not found");
    }
    interfaces::ChipTable table;
    for (const Json& chain : *chains) {
        if (!chain.is_object()) {
            return common::fail("vnishGetChips error: chain item is not a map");
        }
        const Json* list = listMember(chain, "chips");
        if (!list) {
            return common::fail("vnishGetChips error: chips not found");
        }
        std::vector<std::int64_t> rates;
        for (const Json& chip : *list) {
            if (!chip.is_object()) {
                return common::fail("vnishGetChips error: chip item is not a map");
            }
            rates.push_back(truncateToInt64(numberMember(chip, "hashrate").value_or(0)));
        }
        table.push_back(std::move(rates));
    }
    return table;
}

common::Result<interfaces::ChipTable> chipTemperaturesFrom(const Json& chips,
                                                           common::Warnings* warnings) {
    const Json* chains = listMember(chips, "chains");
    if (!chains) {
        return common::fail("chains not found");
    }
    interfaces::ChipTable table;
    for (const Json& chain : *chains) {
        const Json* list = listMember(chain, "chips");
        if (!list) {
            return common::fail("chips not found");
        }
        std::vector<std::optional<double>> readings;
        readings.reserve(list->size());
        for (const Json& chip : *list) {
            readings.push_back(sensorTemperature(chip, warnings));
        }
        table.push_back(filledTemperatures(readings));
    }
    return table;
}

}  // namespace cgminer::vnish
