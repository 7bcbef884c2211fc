#pragma once

// A farm of simulated VNish miners (tools/farmsim) for one test suite, and what the VNish
// tests read from its request log.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/cgminer/cgminer.h"
#include "support/farm_suite.h"
#include "unit/platform/http/run_coroutine.h"

namespace vnish_test {

using cgminer::Json;
using namespace std::chrono_literals;

class VnishFarm : public test_support::SimulatedFarm {
  public:
    explicit VnishFarm(const std::vector<Json>& miners)
        : SimulatedFarm({"--count", "0", "--family", "vnish"}, miners) {}

    // "POST /api/v1/unlock"-style lines of the requests after `since`.
    std::vector<std::string> routes(const std::string& address, long since) {
        std::vector<std::string> lines;
        for (const auto& entry : requests(address, since)) {
            if (entry.value("port", "") == "web") {
                const auto status = entry.value("status", Json());
                lines.push_back(entry.value("method", "") + " " + entry.value("path", "") + " " +
                                (status.is_number() ? status.dump() : "unanswered"));
            }
        }
        return lines;
    }
};

// Builds a driver for `address` as the device layer does (the firmware detection runs) and
// hands it to `use`.
template <class T>
T withDetectedMiner(const std::string& address, const std::string& password,
                    std::function<asio::awaitable<T>(cgminer::Cgminer&)> use) {
    return testing_support::runCoroutine([&]() -> asio::awaitable<T> {
        std::string host = address;
        std::string user = "root";
        std::string secret = password;
        auto miner = co_await cgminer::NewCGMiner(std::move(host), 4028, std::move(user),
                                                  std::move(secret), 5s, 5s);
        if constexpr (std::is_void_v<T>) {
            co_await use(*miner);
        } else {
            auto result = co_await use(*miner);
            co_return result;
        }
    }());
}

// A test suite with a farm of its own: `Suite::miners()` lists the miner specs.
template <class Suite>
class FarmTest : public test_support::FarmSuite<VnishFarm> {
  protected:
    static void SetUpTestSuite() { farm_ = std::make_unique<VnishFarm>(Suite::miners()); }
};

}  // namespace vnish_test
