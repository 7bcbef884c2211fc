// Braiins OS: which API a miner serves, and the columns of the function table for the REST API.
//
// Detection has seen "BOSer" in the miner API's "version". It then asks GraphQL for the release
// the way peers do, without a login ({bos{info{version{full}}}}): before 25.07 the miner stays
// on GraphQL. From 25.07 on, or when GraphQL gives no release, the REST login tells whether the
// REST API is there; its refusal of a wrong password counts, since only the API answers so. A
// miner that answers neither API in its own form keeps the GraphQL column, whose model read
// then fails with what the miner said, so that it is not taken for a miner of no model.

#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/braiins/braiins_documents.h"
#include "device/cgminer/braiins/braiins_rest.h"
#include "device/cgminer/braiins/braiins_rest_decoders.h"
#include "device/cgminer/families.h"
#include "device/cgminer/fixed_answers.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

struct GraphqlProbe {
    bool answered = false;  // the answer was GraphQL's: data or GraphQL errors
    std::optional<braiins::Release> release;
    std::string version;
    std::string error;
};

struct RestProbe {
    bool answered = false;
    std::string error;
};

asio::awaitable<GraphqlProbe> probeGraphqlRelease(Cgminer& miner) {
    GraphqlProbe probe;
    // A context of its own: the record's login is not touched.
    auto context = std::make_shared<SessionContext>();
    auto operation = braiins_documents::osVersion();
    auto answer = co_await postGraphql(miner, std::move(context), std::move(operation));
    if (!answer) {
        probe.answered = !answer.error().messages.empty();
        probe.error = answer.error().error.message;
        co_return probe;
    }
    probe.answered = true;
    probe.version = braiins::graphqlVersionOf(*answer);
    probe.release = braiins::releaseOf(probe.version);
    co_return probe;
}

// A login with the record's password; with a token, the details are read (and kept for the
// first collection) to learn the release.
asio::awaitable<RestProbe> probeRestLogin(Cgminer& miner) {
    RestProbe probe;
    std::optional<Json> body = braiins::loginBody(miner.username, miner.password());
    auto exchange = braiinsRestExchange(miner, "POST", "auth/login", std::move(body), "");
    auto answer = co_await std::move(exchange);
    if (!answer) {
        probe.error = answer.error().message;
        co_return probe;
    }
    const auto login = braiins::loginAnswerFrom(
        answer->status, answer->json.is_discarded() ? nullptr : &answer->json, answer->body,
        braiinsRestUrl(miner, "auth/login"));
    probe.answered = login.restAnswered;
    probe.error = login.error;
    if (!login.token) {
        co_return probe;
    }
    braiinsRestState(miner).setToken(*login.token);
    auto reading = braiinsRestGet(miner, "miner/details");
    auto details = co_await std::move(reading);
    if (details) {
        if (auto version = braiins::bosVersionFrom(**details)) {
            logger::debug().print("braiins REST API, Braiins OS ", *version);
        }
    }
    co_return probe;
}

interfaces::StatusTask refuseRestNetworkChange(Cgminer&, interfaces::ControlRequest) {
    co_return common::fail(
        "network settings are not offered by the Braiins OS REST API, and this miner does not "
        "answer GraphQL");
}

interfaces::Task<std::string> unansweredDeviceType(Cgminer& miner) {
    auto said = braiinsRestState(miner).unanswered();
    co_return std::unexpected(said.value_or(common::Error{"Braiins OS did not answer"}));
}

}  // namespace

asio::awaitable<FunctionTable> braiinsColumnFor(Cgminer& miner) {
    const auto graphql = co_await probeGraphqlRelease(miner);
    if (graphql.release && *graphql.release < braiins::kFirstRestRelease) {
        logger::debug().print("braiins GraphQL API, Braiins OS ", graphql.version);
        co_return braiinsColumn();
    }
    const auto rest = co_await probeRestLogin(miner);
    if (rest.answered) {
        co_return braiinsRestColumn(graphql.answered);
    }
    if (graphql.answered) {
        logger::debug().print("braiins GraphQL API; the REST API did not answer: ", rest.error);
        co_return braiinsColumn();
    }
    auto said = "Braiins OS answers neither its REST API (" + rest.error + ") nor GraphQL (" +
                graphql.error + ")";
    logger::error().print(miner.host, ": ", said);
    braiinsRestState(miner).setUnanswered(common::Error{std::move(said)});
    co_return braiinsUnansweredColumn();
}

FunctionTable braiinsRestColumn(bool answersGraphql) {
    auto column = braiinsColumn();
    column.internalGetChains = &braiinsRestGetChains;
    column.internalGetNetworkStats = &braiinsRestGetNetworkStats;
    column.internalGetDeviceType =
        answersGraphql ? &braiinsRestGetDeviceTypeOrGraphql : &braiinsRestGetDeviceType;
    column.internalGetMacAddress = &braiinsRestGetMacAddress;
    column.internalGetChips = &braiinsRestGetChips;
    column.internalGetChipsTemp = &braiinsRestGetChipsTemp;
    column.internalGetErrorCodes = &braiinsRestGetErrorCodes;
    column.internalGetFans = &braiinsRestGetFans;
    column.internalPools = &braiinsRestPools;
    column.internalGetUptime = &braiinsRestGetUptime;
    column.internalRebootDevice = &braiinsRestRebootDevice;
    column.internalStartMining = &braiinsRestStartMining;
    column.internalStopMining = &braiinsRestStopMining;
    column.internalChangePassword = &braiinsRestChangePassword;
    column.internalChangeMinerConfig = &braiinsRestChangeMinerConfig;
    column.internalLedOn = &braiinsRestLedOn;
    column.internalLedOff = &braiinsRestLedOff;
    column.internalGetLedInfo = &braiinsRestGetLedInfo;
    column.internalGetCooling = &braiinsRestGetCooling;
    column.internalCheckPassword = &braiinsRestCheckPassword;
    column.internalGetProfileOverclocking = &braiinsRestGetProfileOverclocking;
    column.internalChangeOverclock =
        answersGraphql ? &braiinsRestChangeOverclock : &braiinsRestOnlyChangeOverclock;
    if (!answersGraphql) {
        column.internalGetKernelLog = &fixedError<
            "the miner log is not offered by the Braiins OS REST API, and this miner does not "
            "answer GraphQL",
            std::string>;
        column.internalGetSystemLog = &fixedError<
            "the system log is not offered by the Braiins OS REST API, and this miner does not "
            "answer GraphQL",
            std::string>;
        column.internalRebootMiner = &fixedError<
            "a restart of mining is not offered by the Braiins OS REST API, and this miner does "
            "not answer GraphQL",
            void>;
        column.internalChangeNetworkConfig = &refuseRestNetworkChange;
    }
    return column;
}

FunctionTable braiinsUnansweredColumn() {
    auto column = braiinsColumn();
    column.internalGetDeviceType = &unansweredDeviceType;
    return column;
}

}  // namespace cgminer
