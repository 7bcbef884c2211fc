// LuxOS reads: each fetches one source (a miner-API command, or the log file) and decodes it.

#include "device/cgminer/luxos/luxor.h"
#include "device/cgminer/luxos/luxor_replies.h"
#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/factory.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

// A read failed at its exchange: "<prefix><cause>".
template <class T>
common::Result<T> exchangeFailed(const std::string& prefix, const common::Error& error) {
    return common::fail(prefix + error.message);
}

}  // namespace

interfaces::Task<std::string> luxorGetFirmwareVersion(Cgminer& miner) {
    auto reply = co_await miner.sendReadCGminerCommand("version", Json());
    if (!reply) {
        co_return exchangeFailed<std::string>(
            "luxorGetFirmwareVersion error on sendReadCGminerCommand", reply.error());
    }
    co_return luxorFirmwareVersionOf(*reply);
}

interfaces::Task<std::vector<interfaces::Chain>> luxorGetChains(Cgminer& miner) {
    auto stats = co_await miner.sendReadCGminerCommand("stats", Json());
    if (!stats) {
        co_return exchangeFailed<std::vector<interfaces::Chain>>(
            "luxorGetChains error on sendReadCGminerCommand", stats.error());
    }
    auto boards = luxorBoardsOf(*stats);
    if (!boards) {
        co_return std::unexpected(boards.error());
    }
    auto power = co_await miner.sendReadCGminerCommand("power", Json());
    if (!power) {
        co_return std::unexpected(power.error());
    }
    const double watts = luxorWattsOf(*power);
    std::vector<interfaces::Chain> chains;
    for (auto& board : *boards) {
        board.chain.Consumption = toFloat32(watts / static_cast<double>(boards->size()));
        // Asked by the board's own index: a board missing from the list must not shift the
        // voltages of the boards after it. A failed read costs that board's voltage only.
        Json parameters{{"parameter", std::to_string(board.boardIndex)}};
        auto voltage = co_await miner.sendReadCGminerCommand("voltageget", std::move(parameters));
        if (voltage) {
            board.chain.Voltage = toFloat32(luxorVoltageOf(*voltage) * 100);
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
    auto reply = co_await miner.sendReadCGminerCommand("config", Json());
    if (!reply) {
        co_return std::unexpected(reply.error());
    }
    co_return luxorNetworkOf(*reply);
}

interfaces::Task<std::string> luxorGetMacAddress(Cgminer& miner) {
    auto reply = co_await miner.sendReadCGminerCommand("config", Json());
    if (!reply) {
        co_return exchangeFailed<std::string>("luxorGetMacAddress error on sendReadCGminerCommand",
                                              reply.error());
    }
    co_return luxorMacOf(*reply);
}

interfaces::Task<bool> luxorGetCooling(Cgminer& miner) {
    auto reply = co_await miner.sendReadCGminerCommand("config", Json());
    if (!reply) {
        co_return std::unexpected(reply.error());
    }
    co_return luxorCoolingOf(*reply);
}

interfaces::Task<std::vector<std::int64_t>> luxorGetFans(Cgminer& miner) {
    auto reply = co_await miner.sendReadCGminerCommand("fans", Json());
    if (!reply) {
        co_return exchangeFailed<std::vector<std::int64_t>>(
            "luxorGetFans error on sendReadCGminerCommand", reply.error());
    }
    co_return luxorFansOf(*reply);
}

interfaces::Task<std::string> luxorGetProfileOverclocking(Cgminer& miner) {
    auto reply = co_await miner.sendReadCGminerCommand("profiles", Json());
    if (!reply) {
        co_return exchangeFailed<std::string>(
            "luxorGetProfileOverclocking error on sendReadCGminerCommand", reply.error());
    }
    co_return luxorProfilesReport(*reply);
}

interfaces::Task<std::string> luxorGetKernelLog(Cgminer& miner) {
    auto log = co_await miner.luxorLogQuery(kLuxorLogFile);
    if (!log) {
        co_return exchangeFailed<std::string>("luxorGetKernelLog error on luxorDownloadLogs ",
                                              log.error());
    }
    co_return luxorLastLogLines(*log);
}

interfaces::Task<std::string> luxorGetSystemLog(Cgminer& miner) {
    auto log = co_await miner.luxorLogQuery(kLuxorLogFile);
    if (!log) {
        co_return std::unexpected(log.error());
    }
    co_return luxorLastLogLines(*log);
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
