#pragma once

// Running device-layer coroutines in a test, and ARP tables the test controls.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/async.h"
#include "device/environment.h"
#include "scanner/arp_lookup.h"

namespace device_test {

// The tests' event loop. A driver keeps the executor it was built on, so every step of one
// test runs on this same loop.
inline asio::io_context& testLoop() {
    static asio::io_context loop;
    return loop;
}

// Runs `task` on the test loop with `threads` threads until it ends; work it leaves behind
// (a driver's idle connections) waits for the next run.
template <class T>
T run(asio::awaitable<T> task, int threads = 1) {
    auto& loop = testLoop();
    loop.restart();
    auto future = asio::co_spawn(loop, std::move(task), asio::use_future);
    std::vector<std::thread> extra;
    auto runUntilReady = [&] {
        while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            loop.run_one_for(std::chrono::milliseconds(20));
        }
    };
    for (int i = 1; i < threads; ++i) {
        extra.emplace_back(runUntilReady);
    }
    runUntilReady();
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
