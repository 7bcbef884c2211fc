#pragma once

// Simulated Whatsminers (tools/farmsim --family whatsminer) for one test suite: a miner's state,
// changes to it, the requests it received, and devices built on it through the device layer.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/construction.h"
#include "support/prerequisite.h"
#include "unit/device/cgminer/farmsim_process.h"
#include "unit/device/device_test_support.h"
#include "unit/platform/http/run_coroutine.h"

namespace whatsminer_test {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class WhatsminerFarm {
  public:
    // `miners`: the specs added one by one ({"address", "model", ...}).
    explicit WhatsminerFarm(const std::vector<Json>& miners)
        : process_({"--count", "0", "--family", "whatsminer", "--control-port", "0"}) {
        for (const auto& miner : miners) {
            if (!process_.started()) {
                return;
            }
            const auto added = control("POST", "/miners", miner);
            if (!added.contains("id")) {
                failure_ = "cannot add " + miner.dump() + ": " + added.dump();
                return;
            }
        }
    }

    // What keeps the farm from being used, or empty.
    std::string failure() const { return process_.started() ? failure_ : process_.failure(); }
    bool missing() const { return process_.missing(); }

    Json state(const std::string& address) { return control("GET", "/miners/" + address); }
    Json patch(const std::string& address, const Json& changes) {
        return control("PATCH", "/miners/" + address, changes);
    }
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
    long lastRequest(const std::string& address) {
        const auto log = requests(address);
        return log.empty() ? 0 : log.back()["seq"].get<long>();
    }

  private:
    Json requests(const std::string& address, long since = 0) {
        return control("GET", "/miners/" + address + "/requests?since=" + std::to_string(since));
    }

    Json control(const std::string& method, const std::string& path, const Json& body = nullptr) {
        const auto answer = process_.control(method, path, body.is_null() ? "" : body.dump());
        return Json::parse(answer.body, nullptr, false);
    }

    testing_support::FarmsimProcess process_;
    std::string failure_;
};

inline const device::ConfigDevice kConfig{
    .TimeoutRequest = 5s, .TimeoutCacheLog = 5s, .WhatsminerDownloadLog = true};

// A suite with a farm of its own: `Suite::miners()` lists the miner specs.
template <class Suite>
class FarmTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { farm_ = new WhatsminerFarm(Suite::miners()); }
    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }
    void SetUp() override {
        VETRA_REQUIRE_PRESENT(farm_->missing() ? farm_->failure() : std::string());
        ASSERT_EQ(farm_->failure(), "");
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
    static inline WhatsminerFarm* farm_ = nullptr;
};

}  // namespace whatsminer_test
