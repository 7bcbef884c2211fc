// LuxOS reads: each fetches one source (a miner-API reply shared by the scope's readings, or the
// log file) and decodes it.

#include "device/cgminer/luxos/luxos.h"
#include "device/cgminer/luxos/luxos_decoders.h"
#include "device/cgminer/reading_warnings.h"
#include "device/cgminer/reply_values.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

// A read failed at its exchange: "<prefix><cause>".
template <class T>
common::Result<T> exchangeFailed(const std::string& prefix, const common::Error& error) {
    return common::fail(prefix + error.message);
}

// Not a coroutine: the command's text is built outside any co_await expression.
interfaces::Task<SharedJson> reply(Cgminer& miner, const char* command, Json parameters = {}) {
    return miner.readCGminerCommand(command, std::move(parameters));
}

}  // namespace

interfaces::Task<std::string> luxorGetFirmwareVersion(Cgminer& miner) {
    auto version = co_await reply(miner, "version");
    if (!version) {
        co_return exchangeFailed<std::string>(
            "luxorGetFirmwareVersion error on sendReadCGminerCommand", version.error());
    }
    co_return luxos::luxorFirmwareVersionOf(**version);
}

interfaces::Task<std::vector<interfaces::Chain>> luxorGetChains(Cgminer& miner) {
    auto stats = co_await reply(miner, "stats");
    if (!stats) {
        co_return exchangeFailed<std::vector<interfaces::Chain>>(
            "luxorGetChains error on sendReadCGminerCommand", stats.error());
    }
    common::Warnings warnings;
    auto boards = luxos::luxorBoardsOf(**stats, &warnings);
    logWarnings(warnings);
    if (!boards) {
        co_return std::unexpected(boards.error());
    }
    auto power = co_await reply(miner, "power");
    if (!power) {
        co_return std::unexpected(power.error());
    }
    warnings.clear();
    const double watts = luxos::luxorWattsOf(**power, &warnings);
    logWarnings(warnings);
    std::vector<interfaces::Chain> chains;
    for (auto& board : *boards) {
        board.chain.Consumption = toFloat32(watts / static_cast<double>(boards->size()));
        // Asked by the board's own index: a board missing from the list must not shift the
        // voltages of the boards after it. A failed read costs that board's voltage only.
        Json parameters{{"parameter", std::to_string(board.boardIndex)}};
        auto voltage = co_await reply(miner, "voltageget", std::move(parameters));
        if (voltage) {
            warnings.clear();
            board.chain.Voltage = toFloat32(luxos::luxorVoltageOf(**voltage, &warnings) * 100);
            logWarnings(warnings);
        } else {
            logger::error().print("luxorGetChains error on voltageget ", board.boardIndex, " ",
                                  voltage.error());
        }
        chains.push_back(board.chain);
    }
    logger::trace().print("chains", chainsText(chains));
    co_return chains;
}

interfaces::Task<interfaces::NetworkConfig> luxorGetNetworkStats(Cgminer& miner) {
    auto config = co_await reply(miner, "config");
    if (!config) {
        co_return std::unexpected(config.error());
    }
    co_return luxos::luxorNetworkOf(**config);
}

interfaces::Task<std::string> luxorGetMacAddress(Cgminer& miner) {
    auto config = co_await reply(miner, "config");
    if (!config) {
        co_return exchangeFailed<std::string>("luxorGetMacAddress error on sendReadCGminerCommand",
                                              config.error());
    }
    co_return luxos::luxorMacOf(**config);
}

interfaces::Task<bool> luxorGetCooling(Cgminer& miner) {
    auto config = co_await reply(miner, "config");
    if (!config) {
        co_return std::unexpected(config.error());
    }
    co_return luxos::luxorCoolingOf(**config);
}

interfaces::Task<std::vector<std::int64_t>> luxorGetFans(Cgminer& miner) {
    auto fans = co_await reply(miner, "fans");
    if (!fans) {
        co_return exchangeFailed<std::vector<std::int64_t>>(
            "luxorGetFans error on sendReadCGminerCommand", fans.error());
    }
    co_return luxos::luxorFansOf(**fans);
}

interfaces::Task<std::string> luxorGetProfileOverclocking(Cgminer& miner) {
    auto profiles = co_await reply(miner, "profiles");
    if (!profiles) {
        co_return exchangeFailed<std::string>(
            "luxorGetProfileOverclocking error on sendReadCGminerCommand", profiles.error());
    }
    co_return luxos::luxorProfilesReport(**profiles);
}

interfaces::Task<std::string> luxorGetKernelLog(Cgminer& miner) {
    auto log = co_await luxosState(miner).luxorLogQuery(kLuxorLogFile);
    if (!log) {
        co_return exchangeFailed<std::string>("luxorGetKernelLog error on luxorDownloadLogs ",
                                              log.error());
    }
    co_return luxos::luxorLastLogLines(*log);
}

interfaces::Task<std::string> luxorGetSystemLog(Cgminer& miner) {
    auto log = co_await luxosState(miner).luxorLogQuery(kLuxorLogFile);
    if (!log) {
        co_return std::unexpected(log.error());
    }
    co_return luxos::luxorLastLogLines(*log);
}

interfaces::Task<std::string> luxorDownloadLogs(Cgminer& miner, std::string file) {
    const auto url = "http://" + miner.host + ":8080/log/download?file=" + file;
    auto fetch = [&miner, url]() -> interfaces::Task<std::string> {
        http::Request request{.url = url};
        auto answer = co_await miner.client->send(std::move(request));
        if (!answer) {
            co_return std::unexpected(answer.error());
        }
        // An error page is not the log: it would stand in for the log until the cache expires.
        if (answer->status < 200 || answer->status > 299) {
            co_return common::fail("luxorDownloadLogs error: " + url + " answered status " +
                                   std::to_string(answer->status));
        }
        co_return std::move(answer->body);
    };
    auto log = co_await miner.cachedQuery(std::move(file), std::move(fetch));
    co_return log;
}

}  // namespace cgminer
