// Stock Antminer reads: each fetches its source (a miner-API reply the scope's readings share,
// or a CGI page) and hands it to its decoder (stock_decoders.h), logging what the decoder noted.

#include "device/cgminer/format_duration.h"
#include "device/cgminer/reading_warnings.h"
#include "device/cgminer/reply_values.h"
#include "device/cgminer/stock/stock.h"
#include "device/cgminer/stock/stock_decoders.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

constexpr auto kNetworkPage = "/cgi-bin/get_network_info.cgi";
constexpr std::string_view kNotFoundTitle = "<title>404 - Not Found</title>";

// Not a coroutine: the command's text is built outside any co_await expression.
interfaces::Task<SharedReply> reply(Cgminer& miner, const char* command) {
    return miner.readApiReply(command, Json());
}

// The "stats" reply; a failed request fails with `requestPrefix` followed by its error.
interfaces::Task<SharedReply> stats(Cgminer& miner, const char* requestPrefix) {
    auto reading = reply(miner, "stats");
    auto answer = co_await std::move(reading);
    if (!answer) {
        co_return common::fail(requestPrefix + answer.error().message);
    }
    co_return answer;
}

interfaces::Task<std::string> logWithFallback(Cgminer& miner, std::string page,
                                              std::string fallback) {
    auto first = co_await miner.sendFactoryWriteCommand(std::move(page), "GET", Json());
    if (first && first->find(kNotFoundTitle) == std::string::npos) {
        co_return first;
    }
    auto second = co_await miner.sendFactoryWriteCommand(std::move(fallback), "GET", Json());
    co_return second;
}

}  // namespace

interfaces::Task<bool> factoryIsTypeFirmware(Cgminer& miner) {
    auto version = co_await reply(miner, "version");
    if (!version) {
        co_return common::fail("factoryIsTypeFirmware error on sendReadCGminerCommand" +
                               version.error().message);
    }
    co_return stock::isStockVersion(**version);
}

interfaces::Task<std::string> factoryGetDeviceType(Cgminer& miner) {
    auto answer = co_await reply(miner, "stats");
    if (!answer) {
        logger::warning().line("factoryGetDeviceType error on sendReadCGminerCommand",
                               answer.error());
        co_return std::unexpected(answer.error());
    }
    auto model = stock::deviceTypeFrom(**answer);
    if (model) {
        logger::trace().print("factoryGetDeviceType device type", *model);
    }
    co_return model;
}

interfaces::Task<std::string> factoryGetFirmwareVersion(Cgminer& miner) {
    auto version = co_await reply(miner, "version");
    if (!version) {
        co_return common::fail("factoryGetFirmwareVersion error on sendReadCGminerCommand" +
                               version.error().message);
    }
    co_return stock::firmwareVersionFrom(**version);
}

interfaces::Task<std::vector<interfaces::Chain>> factoryGetChains(Cgminer& miner) {
    auto answer = co_await stats(miner, "factoryGetChains error on sendReadCGminerCommand");
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    common::Warnings warnings;
    auto chains = stock::chainsFrom(**answer, &warnings);
    logWarnings(warnings);
    if (chains) {
        logger::trace().print("chains", chainsText(*chains));
    }
    co_return chains;
}

interfaces::Task<std::optional<interfaces::BoardReport>> factoryGetBoardReport(Cgminer& miner) {
    auto answer = co_await stats(miner, "factoryGetBoardReport error on sendReadCGminerCommand");
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    auto report = stock::boardReportFrom(**answer);
    if (!report) {
        co_return std::unexpected(report.error());
    }
    co_return std::optional(*report);
}

interfaces::Task<interfaces::ChipTable> factoryGetChips(Cgminer& miner) {
    auto answer = co_await stats(miner, "");
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return stock::chipRatesFrom(**answer);
}

interfaces::Task<interfaces::ChipTable> factoryGetChipsTemp(Cgminer& miner) {
    auto answer = co_await stats(miner, "factoryGetChipsTemp error on sendReadCGminerCommand");
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    co_return stock::chipTemperaturesFrom(**answer);
}

interfaces::Task<std::vector<std::int64_t>> factoryGetFans(Cgminer& miner) {
    auto answer = co_await stats(miner, "");
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    common::Warnings warnings;
    auto fans = stock::fansFrom(**answer, &warnings);
    logWarnings(warnings);
    co_return fans;
}

interfaces::Task<std::string> factoryGetUptime(Cgminer& miner) {
    auto answer = co_await stats(miner, "");
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    const auto elapsed = stock::elapsedSecondsFrom(**answer);
    if (!elapsed) {
        co_return std::unexpected(elapsed.error());
    }
    co_return formatDuration(secondsToDuration(*elapsed));
}

interfaces::Task<std::vector<interfaces::Pool>> factoryPools(Cgminer& miner) {
    auto answer = co_await reply(miner, "pools");
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    common::Warnings warnings;
    auto pools = stock::poolsFrom(**answer, &warnings);
    logWarnings(warnings);
    co_return pools;
}

interfaces::Task<interfaces::NetworkConfig> factoryGetNetworkStats(Cgminer& miner) {
    auto body = co_await miner.sendFactoryWriteCommand(kNetworkPage, "GET", Json());
    if (!body) {
        co_return std::unexpected(body.error());
    }
    auto parsed = miner.webObject(kNetworkPage, *body);
    if (!parsed) {
        co_return std::unexpected(parsed.error());
    }
    common::Warnings warnings;
    auto config = stock::networkFrom(**parsed, &warnings);
    logWarnings(warnings);
    co_return config;
}

interfaces::Task<std::string> factoryGetMacAddress(Cgminer& miner) {
    auto body = co_await miner.sendFactoryWriteCommand(kNetworkPage, "GET", Json());
    if (!body) {
        co_return common::fail("factoryGetMacAddress error on sendReadCGminerCommand" +
                               body.error().message);
    }
    auto page = miner.webObject(kNetworkPage, *body);
    if (!page) {
        co_return common::fail("factoryGetMacAddress error on Unmarshal" + page.error().message);
    }
    co_return stock::macAddressFrom(**page);
}

interfaces::Task<std::string> factoryGetKernelLog(Cgminer& miner) {
    return logWithFallback(miner, "/cgi-bin/get_kernel_log.cgi", "/cgi-bin/log.cgi");
}

interfaces::Task<std::string> factoryGetSystemLog(Cgminer& miner) {
    return logWithFallback(miner, "/cgi-bin/get_system_log.cgi", "/cgi-bin/hlog.cgi");
}

}  // namespace cgminer
