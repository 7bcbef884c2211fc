#pragma once

// Running device-layer coroutines in a test, and ARP tables the test controls.

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/async.h"
#include "device/environment.h"
#include "scanner/arp_lookup.h"

namespace device_test {

// Runs `task` to completion on a fresh event loop with `threads` threads.
template <class T>
T run(asio::awaitable<T> task, int threads = 1) {
    asio::io_context context;
    auto future = asio::co_spawn(context, std::move(task), asio::use_future);
    std::vector<std::thread> extra;
    for (int i = 1; i < threads; ++i) {
        extra.emplace_back([&] { context.run(); });
    }
    context.run();
    for (auto& thread : extra) {
        thread.join();
    }
    return future.get();
}

// An ARP table that prints `table` and counts how often it was consulted.
struct ArpTable {
    std::string table;
    std::shared_ptr<std::atomic<int>> queries = std::make_shared<std::atomic<int>>(0);

    scanner::ArpCommandFactory factory() const {
        return [text = table, queries = queries](std::string_view) {
            ++*queries;
            return common::Result<scanner::ArpCommand>(
                [text] { return common::Result<std::string>(text); });
        };
    }
};

inline device::Environment testEnvironment(const ArpTable& arp) {
    device::Environment environment;
    environment.probePassword = "qvjx";
    environment.workerVersion = "v1.7.1";
    environment.arpCommand = arp.factory();
    return environment;
}

}  // namespace device_test
