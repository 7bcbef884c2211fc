// Readings of the VNish summary page (/api/v1/summary): hash boards, fans, cooling mode and
// mining state. Everything sits inside its "miner" object.

#include "device/cgminer/reply_values.h"
#include "device/cgminer/vnish/vnish_decoders.h"
#include "device/cgminer/vnish/vnish_members.h"
#include "logger/logger.h"

namespace cgminer::vnish {
namespace {

// The middle of a {"min", "max"} range, fraction dropped; a bound that is not a number counts 0.
std::int16_t middleOf(const Json& range) {
    const double low = numberMember(range, "min").value_or(0);
    const double high = numberMember(range, "max").value_or(0);
    return truncateToInt16((low + high) / 2);
}

double chainNumber(const Json& chain, const char* member) {
    if (auto number = numberMember(chain, member)) {
        return *number;
    }
    logger::warning().print(member, " not found in ", chain.dump());
    return 0;
}

double consumptionOf(const Json& chain) {
    if (auto watts = numberMember(chain, "power_consumption")) {
        return *watts;
    }
    logger::warning().print("power_consumption not found in ", chain.dump());
    return chainNumber(chain, "power_usage");
}

std::int16_t boardTemperatureOf(const Json& chain, const Json& miner) {
    if (const Json* range = objectMember(chain, "pcb_temp")) {
        return middleOf(*range);
    }
    logger::warning().print("pcb_temp not found in ", chain.dump());
    if (const Json* range = objectMember(miner, "pcb_temp")) {
        return middleOf(*range);
    }
    logger::warning().print("pcb_temp not found in miner ", miner.dump());
    return 0;
}

std::int16_t chipTemperatureOf(const Json& chain) {
    if (const Json* range = objectMember(chain, "chip_temp")) {
        return middleOf(*range);
    }
    logger::warning().print("pcb_temp not found in ", chain.dump());
    return 0;
}

std::int16_t indexOf(const Json& chain, std::size_t position) {
    if (auto id = numberMember(chain, "id")) {
        return truncateToInt16(*id);
    }
    logger::warning().print("id not found in ", chain.dump());
    return truncateToInt16(static_cast<double>(position));
}

common::Result<const Json*> coolingOf(const Json& summary) {
    auto miner = minerOf(summary);
    if (!miner) {
        return std::unexpected(miner.error());
    }
    if (const Json* cooling = objectMember(**miner, "cooling")) {
        return cooling;
    }
    return common::fail("cooling not found");
}

}  // namespace

common::Result<std::vector<interfaces::Chain>> chainsFrom(const Json& summary) {
    auto miner = minerOf(summary);
    if (!miner) {
        return std::unexpected(miner.error());
    }
    const Json* list = listMember(**miner, "chains");
    if (!list) {
        return common::fail("chains not found");
    }
    std::vector<interfaces::Chain> chains;
    for (std::size_t position = 0; position < list->size(); ++position) {
        const Json& chain = (*list)[position];
        if (!chain.is_object()) {
            continue;
        }
        chains.push_back({
            .Index = indexOf(chain, position),
            .Rate = toFloat32(chainNumber(chain, "hashrate_rt")),
            .Voltage = toFloat32(chainNumber(chain, "voltage")),
            .Freq = toFloat32(chainNumber(chain, "frequency")),
            .Consumption = toFloat32(consumptionOf(chain)),
            .HWErrors = truncateToInt64(chainNumber(chain, "hw_errors")),
            .TempBoard = boardTemperatureOf(chain, **miner),
            .TempChip = chipTemperatureOf(chain),
        });
    }
    return chains;
}

common::Result<std::vector<std::int64_t>> fansFrom(const Json& summary) {
    auto cooling = coolingOf(summary);
    if (!cooling) {
        return std::unexpected(cooling.error());
    }
    const Json* fans = listMember(**cooling, "fans");
    if (!fans) {
        return common::fail("fans not found");
    }
    std::vector<std::int64_t> speeds;
    for (const Json& fan : *fans) {
        if (auto rpm = numberMember(fan, "rpm")) {
            speeds.push_back(truncateToInt64(*rpm));
        } else {
            logger::warning().print("speed not found in ", fan.dump());
        }
    }
    return speeds;
}

common::Result<bool> immersionCoolingFrom(const Json& summary) {
    auto cooling = coolingOf(summary);
    if (!cooling) {
        return std::unexpected(cooling.error());
    }
    const Json* settings = objectMember(**cooling, "settings");
    const Json* mode = settings ? objectMember(*settings, "mode") : nullptr;
    const auto name = mode ? textMember(*mode, "name") : std::nullopt;
    if (!name) {
        return common::fail("cooling mode not found");
    }
    return *name == "immersion";
}

common::Result<bool> miningFrom(const Json& summary) {
    auto miner = minerOf(summary);
    if (!miner) {
        return std::unexpected(miner.error());
    }
    const Json* status = objectMember(**miner, "miner_status");
    if (!status) {
        return common::fail("miner_status not found");
    }
    const auto state = textMember(*status, "miner_state");
    if (!state) {
        return common::fail("miner_state not found");
    }
    return *state == "mining" || *state == "auto-tuning";
}

}  // namespace cgminer::vnish
