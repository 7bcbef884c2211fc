// An Avalon's miner API serves one connection at a time; exchanges sent together would queue in
// its listener and spend their deadlines there. The record sends them one after another.

#include "common/async_mutex.h"
#include "device/cgminer/avalon/avalon.h"

namespace cgminer {
namespace {

interfaces::Task<std::string> exchangeAlone(std::shared_ptr<common::AsyncMutex> turn,
                                            Cgminer::ApiTextSender send, std::string command,
                                            Json parameters) {
    auto held = co_await turn->scoped_lock();
    auto exchange = send(std::move(command), std::move(parameters));
    auto reply = co_await std::move(exchange);
    co_return reply;
}

}  // namespace

void serialiseApiExchanges(Cgminer& miner) {
    auto turn = std::make_shared<common::AsyncMutex>();
    miner.sendApiCommand = [turn, send = miner.sendApiCommand](std::string command,
                                                               Json parameters) {
        return exchangeAlone(turn, send, std::move(command), std::move(parameters));
    };
}

}  // namespace cgminer
