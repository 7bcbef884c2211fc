// A LuxOS command inside a login of its own: "logon", the command with the SessionID in front of
// its parameter, "logoff". A login left open (by a command whose exchange failed, or by another
// program) is ended with "kill" when "logon" answers without a session.

#include "device/cgminer/luxos/luxos.h"
#include "device/cgminer/luxos/luxos_decoders.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

constexpr auto kOnExchange = "luxorWritableCommand error on sendReadCGminerCommand";

common::Error exchangeError(const common::Error& cause) {
    logger::error().print(kOnExchange, " ", cause);
    return {kOnExchange + cause.message};
}

interfaces::Task<Json> logon(Cgminer& miner) {
    auto first = co_await miner.sendReadCGminerCommand("logon", Json());
    if (!first) {
        co_return std::unexpected(exchangeError(first.error()));
    }
    if (luxos::luxorHasSession(*first)) {
        co_return first;
    }
    auto killed = co_await miner.sendReadCGminerCommand("kill", Json());
    if (!killed) {
        co_return std::unexpected(exchangeError(killed.error()));
    }
    auto second = co_await miner.sendReadCGminerCommand("logon", Json());
    if (!second) {
        co_return std::unexpected(exchangeError(second.error()));
    }
    co_return second;
}

Json withSession(Json parameters, const std::string& sessionId) {
    if (!parameters.is_object()) {
        parameters = Json::object();
    }
    const auto given = parameters.find("parameter");
    if (given != parameters.end() && given->is_string()) {
        *given = sessionId + "," + given->get<std::string>();
    } else {
        parameters["parameter"] = sessionId;
    }
    return parameters;
}

}  // namespace

interfaces::Task<Json> luxorWritableCommand(Cgminer& miner, std::string command, Json parameters) {
    auto turn = co_await luxorWriteLock(miner).scoped_lock();
    auto login = co_await logon(miner);
    if (!login) {
        co_return std::unexpected(login.error());
    }
    auto sessionId = luxos::luxorSessionIdOf(*login);
    if (!sessionId) {
        logger::error().print(sessionId.error());
        co_return std::unexpected(sessionId.error());
    }
    auto sent = withSession(std::move(parameters), *sessionId);
    auto answer = co_await miner.sendReadCGminerCommand(command, std::move(sent));
    if (!answer) {
        // The miner may not have taken the command: no logoff, the next login clears this one.
        logger::error().print(kOnExchange, " ", answer.error());
        co_return common::fail(kOnExchange + command + " " + answer.error().message);
    }

    Json logoffParameters{{"parameter", *sessionId}};
    auto logoff = co_await miner.sendReadCGminerCommand("logoff", std::move(logoffParameters));
    if (!logoff) {
        logger::error().print("luxorWritableCommand error on logoff ", logoff.error());
    } else if (auto closed = luxos::luxorAnswerStatus(*logoff); !closed) {
        logger::error().print("luxorWritableCommand error on logoff ", closed.error());
    }

    // The miner refused the command (STATUS "E" or "F"): a failure, with the miner's reason.
    if (auto accepted = luxos::luxorAnswerStatus(*answer); !accepted) {
        logger::error().print(kOnExchange, command, " ", accepted.error());
        co_return common::fail(kOnExchange + command + " " + accepted.error().message);
    }
    co_return answer;
}

}  // namespace cgminer
