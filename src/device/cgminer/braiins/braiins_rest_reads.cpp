// Braiins OS reads over the REST API. A failed read is logged and returned, never read as empty
// data; warnings of a reading that left part of an answer out are logged.

#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/braiins/braiins_rest.h"
#include "device/cgminer/braiins/braiins_rest_decoders.h"
#include "device/cgminer/format_duration.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

// The answer of GET `path`, or the logged failure.
interfaces::Task<SharedJson> restAnswerOf(Cgminer& miner, const char* path) {
    std::string name = path;
    auto reading = braiinsRestGet(miner, std::move(name));
    auto answer = co_await std::move(reading);
    if (!answer) {
        logger::warning().print("Error when executing the request ", path, ": ", answer.error());
    }
    co_return answer;
}

// Applies `decode` to the answer of GET `path`.
template <class Decode>
auto restDecoded(Cgminer& miner, const char* path, Decode decode)
    -> interfaces::Task<typename std::invoke_result_t<Decode, const Json&>::value_type> {
    auto answer = co_await restAnswerOf(miner, path);
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return decode(**answer);
}

void logRestWarnings(const std::vector<std::string>& warnings) {
    for (const auto& warning : warnings) {
        logger::warning().print(warning);
    }
}

interfaces::Task<std::vector<braiins::Board>> restBoards(Cgminer& miner) {
    auto hashboards = co_await restAnswerOf(miner, "miner/hw/hashboards");
    if (!hashboards) {
        co_return std::unexpected(hashboards.error());
    }
    // Without the miner's consumption the boards are still read, with 0 W.
    auto consumption = co_await restDecoded(miner, "miner/stats", braiins::consumptionWattsFrom);
    if (!consumption) {
        logger::warning().print("braiins boards without consumption: ", consumption.error());
    }
    auto read = braiins::boardsFrom(**hashboards, consumption.value_or(0));
    if (!read) {
        co_return std::unexpected(read.error());
    }
    logRestWarnings(read->warnings);
    co_return std::move(read->boards);
}

interfaces::Chain chainOfBoard(const braiins::Board& board) {
    return {.Index = board.index,
            .Rate = board.rate,
            .Voltage = board.voltage,
            .Freq = board.frequency,
            .Consumption = board.consumption,
            .HWErrors = board.hwErrors,
            .TempBoard = board.tempBoard,
            .TempChip = board.tempChip};
}

interfaces::Pool poolOfRest(braiins::Pool pool) {
    return {.Accepted = pool.accepted,
            .AcceptedDiff = std::move(pool.acceptedDiff),
            .Priority = pool.priority,
            .Rejected = pool.rejected,
            .RejectedDiff = std::move(pool.rejectedDiff),
            .Diff = std::move(pool.diff),
            .Status = std::move(pool.status),
            .StratumURL = std::move(pool.stratumUrl),
            .URL = std::move(pool.url),
            .User = std::move(pool.user)};
}

}  // namespace

interfaces::Task<std::string> braiinsRestGetDeviceType(Cgminer& miner) {
    co_return co_await restDecoded(miner, "miner/details", braiins::modelFrom);
}

// The model without a login too: a miner whose password the agent does not know yet is still
// identified, as one on GraphQL is.
interfaces::Task<std::string> braiinsRestGetDeviceTypeOrGraphql(Cgminer& miner) {
    auto model = co_await braiinsRestGetDeviceType(miner);
    if (model) {
        co_return model;
    }
    auto fromGraphql = co_await braiinsGetDeviceType(miner);
    co_return fromGraphql ? fromGraphql : model;
}

interfaces::Task<std::string> braiinsRestGetMacAddress(Cgminer& miner) {
    co_return co_await restDecoded(miner, "miner/details", braiins::macAddressFrom);
}

interfaces::Task<std::string> braiinsRestGetUptime(Cgminer& miner) {
    auto seconds = co_await restDecoded(miner, "miner/details", braiins::minerUptimeSecondsFrom);
    if (!seconds) {
        co_return std::unexpected(seconds.error());
    }
    co_return formatDuration(secondsToDuration(*seconds));
}

interfaces::Task<std::vector<interfaces::Chain>> braiinsRestGetChains(Cgminer& miner) {
    auto read = co_await restBoards(miner);
    if (!read) {
        co_return std::unexpected(read.error());
    }
    std::vector<interfaces::Chain> chains;
    for (const auto& board : *read) {
        chains.push_back(chainOfBoard(board));
    }
    co_return chains;
}

interfaces::Task<interfaces::ChipTable> braiinsRestGetChips(Cgminer& miner) {
    auto read = co_await restBoards(miner);
    if (!read) {
        co_return std::unexpected(read.error());
    }
    co_return braiins::chipRatesFrom(*read);
}

interfaces::Task<interfaces::ChipTable> braiinsRestGetChipsTemp(Cgminer& miner) {
    auto read = co_await restBoards(miner);
    if (!read) {
        co_return std::unexpected(read.error());
    }
    co_return braiins::chipTemperaturesFrom(*read);
}

interfaces::Task<std::vector<std::int64_t>> braiinsRestGetFans(Cgminer& miner) {
    auto fans = co_await restDecoded(miner, "cooling/state", braiins::fansFrom);
    if (!fans) {
        co_return std::unexpected(fans.error());
    }
    logRestWarnings(fans->warnings);
    co_return std::move(fans->rpms);
}

interfaces::Task<bool> braiinsRestGetCooling(Cgminer& miner) {
    co_return co_await restDecoded(miner, "configuration/miner", braiins::liquidCoolingFrom);
}

interfaces::Task<std::vector<interfaces::Pool>> braiinsRestPools(Cgminer& miner) {
    auto read = co_await restDecoded(miner, "pools", braiins::poolsFrom);
    if (!read) {
        co_return std::unexpected(read.error());
    }
    logRestWarnings(read->warnings);
    std::vector<interfaces::Pool> pools;
    for (auto& pool : read->pools) {
        pools.push_back(poolOfRest(std::move(pool)));
    }
    co_return pools;
}

interfaces::Task<interfaces::NetworkConfig> braiinsRestGetNetworkStats(Cgminer& miner) {
    const auto host = miner.host;
    // Named: g++ 12 mishandles temporaries built inside a co_await expression.
    auto decode = [&host](const Json& answer) { return braiins::networkFrom(answer, host); };
    auto network = co_await restDecoded(miner, "network", decode);
    if (!network) {
        co_return std::unexpected(network.error());
    }
    interfaces::NetworkConfig config;
    config.Hostname = std::move(network->hostname);
    config.DHCP = network->dhcp;
    config.Ipaddress = std::move(network->address);
    config.Netmask = std::move(network->netmask);
    config.Gateway = std::move(network->gateway);
    config.DNSServers = std::move(network->dnsServers);
    co_return config;
}

interfaces::Task<std::optional<std::vector<std::string>>> braiinsRestGetErrorCodes(Cgminer& miner) {
    auto codes = co_await restDecoded(miner, "miner/errors", braiins::errorCodesFrom);
    if (!codes) {
        co_return std::unexpected(codes.error());
    }
    co_return std::move(*codes);
}

interfaces::Task<bool> braiinsRestGetLedInfo(Cgminer& miner) {
    auto on = co_await restDecoded(miner, "actions/locate", braiins::locateFrom);
    if (on) {
        miner.setLedStatus(*on);
    }
    co_return on;
}

interfaces::Task<std::string> braiinsRestGetProfileOverclocking(Cgminer& miner) {
    co_return co_await restDecoded(miner, "performance/tuner-state", braiins::profileFrom);
}

interfaces::Task<bool> braiinsRestCheckPassword(Cgminer& miner) {
    auto password = miner.password();
    if (auto loggedIn = co_await braiinsRestAuthentication(miner, std::move(password)); !loggedIn) {
        co_return std::unexpected(loggedIn.error());
    }
    co_return true;
}

}  // namespace cgminer
