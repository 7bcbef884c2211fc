#pragma once

// Simulated Whatsminers (tools/farmsim --family whatsminer) for one test suite: the commands
// each received, and devices built on them through the device layer.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/construction.h"
#include "support/farm_suite.h"
#include "support/prerequisite.h"
#include "unit/device/device_test_support.h"
#include "unit/platform/http/run_coroutine.h"

namespace whatsminer_test {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class WhatsminerFarm : public test_support::SimulatedFarm {
  public:
    explicit WhatsminerFarm(const std::vector<Json>& miners)
        : SimulatedFarm({"--count", "0", "--family", "whatsminer"}, miners) {}

    // The commands of the requests after sequence number `since`, on port "api" (4028) or
    // "api3" (4433).
    std::vector<std::string> commands(const std::string& address, const std::string& port,
                                      long since = 0) {
        std::vector<std::string> names;
        for (const auto& entry : requests(address, since)) {
            if (entry.value("port", "") == port && entry["command"].is_string()) {
                names.push_back(entry["command"].get<std::string>());
            }
        }
        return names;
    }
};

inline const device::ConfigDevice kConfig{
    .TimeoutRequest = 5s, .TimeoutCacheLog = 5s, .WhatsminerDownloadLog = true};

// A suite with a farm of its own: `Suite::miners()` lists the miner specs.
template <class Suite>
class FarmTest : public test_support::FarmSuite<WhatsminerFarm> {
  protected:
    static void SetUpTestSuite() { farm_ = std::make_unique<WhatsminerFarm>(Suite::miners()); }
    void SetUp() override {
        FarmSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        environment_.probePassword = "qvjx";
        environment_.workerVersion = "v1.7.1";
        // A loopback miner has no ARP entry: the MAC comes from the miner.
        environment_.arpCommand = device_test::ArpTable{}.factory();
    }

    std::shared_ptr<device::Device> newDevice(const std::string& address,
                                              const std::string& password,
                                              device::ConfigDevice config = kConfig) {
        auto built =
            device_test::run(device::NewDevice(environment_, address, "root", password, 7, config));
        EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().message);
        return built.value_or(nullptr);
    }

    device::Environment environment_;
};

}  // namespace whatsminer_test
