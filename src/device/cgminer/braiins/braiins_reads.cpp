// Braiins OS reads: the miner API for version, fans, uptime and tuner status; GraphQL for the
// rest. A failed GraphQL read is logged and returned, never read as empty data.

#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/braiins/braiins_decoders.h"
#include "device/cgminer/braiins/braiins_documents.h"
#include "device/cgminer/format_duration.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

// The "data" of a read, or the logged failure.
interfaces::Task<Json> readData(Cgminer& miner, graphql::Operation operation) {
    auto data = co_await braiinsState(miner).braiinsQuery(std::move(operation.document));
    if (!data) {
        logger::warning().print("Error when executing the request", data.error());
        co_return std::unexpected(data.error());
    }
    co_return std::move(*data);
}

// A miner-API reply, shared by the scope's readings; a failed exchange fails with `prefix`
// followed by its text.
interfaces::Task<SharedJson> apiReply(Cgminer& miner, const char* command, const char* prefix) {
    std::string name = command;
    Json noParameters;
    auto reply = co_await miner.readCGminerCommand(std::move(name), std::move(noParameters));
    if (!reply) {
        co_return common::fail(prefix + reply.error().message);
    }
    co_return std::move(*reply);
}

}  // namespace

interfaces::Task<std::string> braiinsGetFirmwareVersion(Cgminer& miner) {
    auto reply = co_await apiReply(miner, "version",
                                   "braiinsGetFirmwareVersion error on sendReadCGminerCommand");
    if (!reply) {
        co_return std::unexpected(reply.error());
    }
    co_return braiins::firmwareVersionOf(**reply);
}

interfaces::Task<std::vector<std::int64_t>> braiinsGetFans(Cgminer& miner) {
    auto reply = co_await apiReply(miner, "fans", "braiinsGetFans error on sendReadCGminerCommand");
    if (!reply) {
        co_return std::unexpected(reply.error());
    }
    co_return braiins::fanSpeedsOf(**reply);
}

interfaces::Task<std::string> braiinsGetUptime(Cgminer& miner) {
    auto reply =
        co_await apiReply(miner, "summary", "braiinsGetUptime error on sendReadCGminerCommand");
    if (!reply) {
        co_return std::unexpected(reply.error());
    }
    auto elapsed = braiins::elapsedSecondsOf(**reply);
    if (!elapsed) {
        co_return std::unexpected(elapsed.error());
    }
    co_return formatDuration(secondsToDuration(*elapsed));
}

interfaces::Task<std::string> braiinsGetProfileOverclocking(Cgminer& miner) {
    auto reply =
        co_await apiReply(miner, "tunerstatus", "braiinsOverclock error on sendReadCGminerCommand");
    if (!reply) {
        co_return std::unexpected(reply.error());
    }
    co_return braiins::profileOf(**reply);
}

// Without a login, in a fresh context: this also ends a closed login's grace early.
interfaces::Task<std::string> braiinsGetDeviceType(Cgminer& miner) {
    auto context = braiinsSession(miner).renewSessionContext();
    auto operation = braiins_documents::modelName();
    auto answer = co_await postGraphql(miner, std::move(context), std::move(operation));
    if (!answer) {
        logger::error().print("Error when executing the request ", answer.error().error);
        co_return std::unexpected(answer.error().error);
    }
    co_return braiins::modelNameOf(*answer);
}

interfaces::Task<std::vector<interfaces::Chain>> braiinsGetChains(Cgminer& miner) {
    auto operation = braiins_documents::hashBoards();
    auto data = co_await readData(miner, std::move(operation));
    if (!data) {
        co_return std::unexpected(data.error());
    }
    co_return braiins::chainsOf(*data);
}

interfaces::Task<interfaces::NetworkConfig> braiinsGetNetworkStats(Cgminer& miner) {
    auto operation = braiins_documents::network();
    auto data = co_await readData(miner, std::move(operation));
    if (!data) {
        co_return std::unexpected(data.error());
    }
    co_return braiins::networkOf(*data, miner.host);
}

interfaces::Task<std::string> braiinsGetMacAddress(Cgminer& miner) {
    auto operation = braiins_documents::macAddress();
    auto data = co_await readData(miner, std::move(operation));
    if (!data) {
        co_return std::unexpected(data.error());
    }
    co_return braiins::macAddressOf(*data);
}

interfaces::Task<std::string> braiinsGetKernelLog(Cgminer& miner) {
    auto operation = braiins_documents::minerLog();
    auto data = co_await readData(miner, std::move(operation));
    if (!data) {
        co_return std::unexpected(data.error());
    }
    co_return braiins::logOf(*data);
}

interfaces::Task<std::string> braiinsGetSystemLog(Cgminer& miner) {
    auto operation = braiins_documents::systemLog();
    auto data = co_await readData(miner, std::move(operation));
    if (!data) {
        co_return std::unexpected(data.error());
    }
    co_return braiins::logOf(*data);
}

interfaces::Task<std::optional<std::vector<std::string>>> braiinsGetErrorCodes(Cgminer& miner) {
    auto operation = braiins_documents::errorCodes();
    auto data = co_await readData(miner, std::move(operation));
    if (!data) {
        co_return std::unexpected(data.error());
    }
    co_return braiins::errorCodesOf(*data);
}

interfaces::Task<bool> braiinsGetCooling(Cgminer& miner) {
    auto operation = braiins_documents::immersionMode();
    auto data = co_await readData(miner, std::move(operation));
    if (!data) {
        co_return std::unexpected(data.error());
    }
    co_return braiins::immersionModeOf(*data);
}

interfaces::Task<bool> braiinsGetLedInfo(Cgminer& miner) {
    auto operation = braiins_documents::faultLight();
    auto data = co_await readData(miner, std::move(operation));
    if (!data) {
        co_return std::unexpected(data.error());
    }
    const bool on = braiins::faultLightOf(*data);
    miner.setLedStatus(on);
    co_return on;
}

interfaces::Task<bool> braiinsCheckPassword(Cgminer& miner) {
    if (auto loggedIn = co_await braiinsAuthentication(miner); !loggedIn) {
        co_return std::unexpected(loggedIn.error());
    }
    co_return true;
}

}  // namespace cgminer
