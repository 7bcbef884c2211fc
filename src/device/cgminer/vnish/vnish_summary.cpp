// Readings of the VNish summary page (/api/v1/summary): hash boards, fans, cooling mode and
// mining state. Everything sits inside its "miner" object.

#include "device/cgminer/reply_values.h"
#include "device/cgminer/vnish/vnish_decoders.h"
#include "device/cgminer/vnish/vnish_members.h"

namespace cgminer::vnish {
namespace {

// The middle of a {"min", "max"} range, fraction dropped; a bound that is not a number counts 0.
std::int16_t middleOf(const Json& range) {
    const double low = numberMember(range, "min").value_or(0);
    const double high = numberMember(range, "max").value_or(0);
    return truncateToInt16((low + high) / 2);
}

// The members of one chain, each missing one read as 0 with a warning naming it and the chain.
struct ChainReader {
    const Json& chain;
    common::Warnings* warnings;

    void missing(const std::string& what) const {
        addWarning(warnings, what + " not found in " + chain.dump());
    }

    double number(const char* member) const {
        if (auto number = numberMember(chain, member)) {
            return *number;
        }
        missing(member);
        return 0;
    }

    double consumption() const {
        if (auto watts = numberMember(chain, "power_consumption")) {
            return *watts;
        }
        missing("power_consumption");
        return number("power_usage");
    }

    std::int16_t boardTemperature(const Json& miner) const {
        if (const Json* range = objectMember(chain, "pcb_temp")) {
            return middleOf(*range);
        }
        missing("pcb_temp");
        if (const Json* range = objectMember(miner, "pcb_temp")) {
            return middleOf(*range);
        }
        addWarning(warnings, "pcb_temp not found in miner " + miner.dump());
        return 0;
    }

    std::int16_t chipTemperature() const {
        if (const Json* range = objectMember(chain, "chip_temp")) {
            return middleOf(*range);
        }
        missing("pcb_temp");
        return 0;
    }

    std::int16_t index(std::size_t position) const {
        if (auto id = numberMember(chain, "id")) {
            return truncateToInt16(*id);
        }
        missing("id");
        return truncateToInt16(static_cast<double>(position));
    }
};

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

common::Result<std::vector<interfaces::Chain>> chainsFrom(const Json& summary,
                                                          common::Warnings* warnings) {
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
        const ChainReader read{chain, warnings};
        chains.push_back({
            .Index = read.index(position),
            .Rate = toFloat32(read.number("hashrate_rt")),
            .Voltage = toFloat32(read.number("voltage")),
            .Freq = toFloat32(read.number("frequency")),
            .Consumption = toFloat32(read.consumption()),
            .HWErrors = truncateToInt64(read.number("hw_errors")),
            .TempBoard = read.boardTemperature(**miner),
            .TempChip = read.chipTemperature(),
        });
    }
    return chains;
}

common::Result<std::vector<std::int64_t>> fansFrom(const Json& summary,
                                                   common::Warnings* warnings) {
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
            addWarning(warnings, "speed not found in " + fan.dump());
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
