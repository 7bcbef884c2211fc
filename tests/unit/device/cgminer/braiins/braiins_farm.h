#pragma once

// Simulated Braiins OS miners (tools/farmsim --family braiins) on 127.0.15.x for one test suite,
// each named by its number: its state, changes to it and the requests it received.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/cgminer.h"
#include "support/farm_suite.h"
#include "unit/platform/http/run_coroutine.h"

namespace braiins_test {

using namespace std::chrono_literals;
using cgminer::Json;

class BraiinsFarm : public test_support::FarmSuite<test_support::SimulatedFarm> {
  protected:
    // Miners 1, 3, 5, ... play 24.09 (Antminer S19j Pro), 2, 4, 6, ... play 22.08 (Antminer S9);
    // 15 and 16 are left as they start, for the payload tests.
    static void SetUpTestSuite() {
        farm_ = std::make_unique<test_support::SimulatedFarm>(
            std::vector<std::string>{"--family", "braiins", "--count", "16", "--base", "127.0.15.2",
                                     "--models", "Antminer S19j Pro,Antminer S9"});
    }

    static std::string address(int miner) { return farm_->miners().at(miner - 1).address; }

    // A control request that must succeed; its answer's document (null when empty).
    static Json control(const std::string& method, const std::string& path,
                        const Json& body = nullptr) {
        const auto answer = farm_->answer(method, path, body);
        EXPECT_TRUE(answer.status / 100 == 2)
            << method << " " << path << ": " << (answer.status != 0 ? answer.body : "no answer");
        return answer.status != 0 && !answer.body.empty() ? Json::parse(answer.body) : Json();
    }
    static Json state(int miner) { return control("GET", "/miners/" + address(miner)); }
    // Login mutations the miner received.
    static int logins(int miner) { return state(miner)["logins"].get<int>(); }
    static void patch(int miner, const Json& changes) {
        control("PATCH", "/miners/" + address(miner), changes);
    }
    // The GraphQL requests the miner received since the last clear, oldest first.
    static std::vector<Json> graphqlRequests(int miner) {
        std::vector<Json> found;
        for (auto& entry : control("GET", "/miners/" + address(miner) + "/requests")) {
            if (entry["port"] == "web" && entry["path"] == "/graphql") {
                found.push_back(std::move(entry));
            }
        }
        return found;
    }
    static void clearRequests(int miner) {
        control("DELETE", "/miners/" + address(miner) + "/requests");
    }

    // A record with the Braiins OS table, as detection leaves it.
    static std::shared_ptr<cgminer::Cgminer> record(asio::any_io_executor executor, int miner,
                                                    std::string password = "root",
                                                    std::chrono::nanoseconds timeout = 5s) {
        auto built = cgminer::newRecord(executor, address(miner), 4028, "root", std::move(password),
                                        timeout, timeout);
        built->setTable(cgminer::braiinsColumn());
        return built;
    }
};

inline interfaces::ControlRequest request(const char* action, const char* config) {
    return {action, Json::parse(config)};
}

// The login mutations among the requests.
inline std::vector<Json> loginsIn(const std::vector<Json>& requests) {
    std::vector<Json> found;
    for (const auto& entry : requests) {
        if (entry["body"].get<std::string>().find("auth{login") != std::string::npos) {
            found.push_back(entry);
        }
    }
    return found;
}

}  // namespace braiins_test
