#include "device/cgminer/avalon/avalon_sending.h"

#include "device/cgminer/avalon/avalon.h"
#include "device/cgminer/avalon/avalon_decoders.h"
#include "logger/logger.h"

namespace cgminer {
namespace {

// The miner took the instruction and closed the connection; only its answer was unreadable.
bool exchangeCompleted(const common::Error& error) {
    return error.message.starts_with("failed to decode response: ");
}

}  // namespace

interfaces::Task<Json> avalonAscset(Cgminer& miner, std::string instruction) {
    return miner.sendReadCGminerCommand("ascset", Json{{"parameter", std::move(instruction)}});
}

common::Error loggedFailure(const common::Error& error, std::string_view label,
                            std::source_location where) {
    if (label.empty()) {
        logger::warning(where).line(error);
    } else {
        logger::warning(where).line(label, error);
    }
    return error;
}

interfaces::Task<std::string> avalonAnswer(Cgminer& miner, std::string_view instruction,
                                           std::string_view missingMsg, std::string_view label) {
    auto exchange =
        miner.readCGminerCommand("ascset", Json{{"parameter", std::string(instruction)}});
    auto reply = co_await std::move(exchange);
    if (!reply) {
        co_return std::unexpected(loggedFailure(reply.error(), label));
    }
    co_return avalon::answerMessage(**reply, std::string(missingMsg));
}

interfaces::StatusTask avalonInstruct(Cgminer& miner, std::string instruction,
                                      std::string_view label) {
    auto exchange = avalonAscset(miner, std::move(instruction));
    auto reply = co_await std::move(exchange);
    if (!reply && !exchangeCompleted(reply.error())) {
        co_return std::unexpected(loggedFailure(reply.error(), label));
    }
    co_return common::ok();
}

}  // namespace cgminer
