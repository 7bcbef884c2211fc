#pragma once

// Running driver operations from a test: a record built for a loopback miner, and the
// operation awaited on a fresh event loop.

#include <chrono>
#include <functional>

#include "device/cgminer/cgminer.h"
#include "unit/platform/http/run_coroutine.h"

namespace testing_support {

using namespace std::chrono_literals;

struct MinerAddress {
    std::string host;
    int apiPort = 4028;
};

// Runs `operation` against a record (not detected: the stock column) for `address`.
template <class T>
T onRecord(const MinerAddress& address,
           std::function<asio::awaitable<T>(cgminer::Cgminer&)> operation,
           std::chrono::nanoseconds timeout = 2s, std::string password = "root") {
    return runCoroutine([&]() -> asio::awaitable<T> {
        auto miner = cgminer::newRecord(co_await asio::this_coro::executor, address.host,
                                        address.apiPort, "root", password, timeout, timeout);
        miner->webExchangeLimit = timeout;
        auto result = co_await operation(*miner);
        co_return result;
    }());
}

}  // namespace testing_support
