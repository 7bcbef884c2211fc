#pragma once

// Simulated Braiins OS miners (tools/farmsim --family braiins) on 127.0.15.x for one test suite,
// with the farm's control API: a miner's state, changes to it and the requests it received.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "device/cgminer/braiins/braiins.h"
#include "device/cgminer/cgminer.h"
#include "platform/http/client.h"
#include "unit/device/cgminer/farmsim_process.h"
#include "unit/platform/http/run_coroutine.h"

namespace braiins_test {

using namespace std::chrono_literals;
using cgminer::Json;

class BraiinsFarm : public testing::Test {
  protected:
    // Miners 1, 3, 5, ... play 24.09 (Antminer S19j Pro), 2, 4, 6, ... play 22.08 (Antminer S9);
    // 15 and 16 are left as they start, for the payload tests.
    static void SetUpTestSuite() {
        farm_ = std::make_unique<testing_support::FarmsimProcess>(std::vector<std::string>{
            "--family", "braiins", "--count", "16", "--base", "127.0.15.2", "--models",
            "Antminer S19j Pro,Antminer S9", "--control-port", "0"});
    }
    static void TearDownTestSuite() { farm_.reset(); }

    void SetUp() override {
        if (farm_->missing()) {
            if (std::getenv("CI") != nullptr) {
                FAIL() << farm_->failure();
            }
            GTEST_SKIP() << farm_->failure();
        }
        ASSERT_TRUE(farm_->started()) << farm_->failure();
    }

    static std::string address(int miner) { return farm_->miners().at(miner - 1).address; }

    static Json control(std::string method, std::string path, const Json& body = nullptr) {
        return testing_support::runCoroutine([&]() -> asio::awaitable<Json> {
            // Named, not built inside the co_await expression (g++ 12 frees such temporaries
            // twice).
            auto executor = co_await asio::this_coro::executor;
            http::ClientOptions options{.timeout = 5s};
            auto client = http::Client::create(executor, options);
            http::Request request{.method = method, .url = farm_->controlUrl() + path};
            if (!body.is_null()) {
                request.headers = {{"Content-Type", "application/json"}};
                request.body = body.dump();
            }
            auto answer = co_await client->send(std::move(request));
            EXPECT_TRUE(answer && answer->status / 100 == 2)
                << method << " " << path << ": "
                << (answer ? answer->body : answer.error().message);
            co_return answer && !answer->body.empty() ? Json::parse(answer->body) : Json();
        }());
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

    inline static std::unique_ptr<testing_support::FarmsimProcess> farm_;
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
