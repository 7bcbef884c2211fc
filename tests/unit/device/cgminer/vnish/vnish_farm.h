#pragma once

// A farm of simulated VNish miners (tools/farmsim) for one test suite, with its control API:
// a miner's state, changes to it, and the requests it received.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/cgminer/cgminer.h"
#include "unit/device/cgminer/farmsim_process.h"
#include "unit/platform/http/run_coroutine.h"

namespace vnish_test {

using cgminer::Json;
using namespace std::chrono_literals;

class VnishFarm {
  public:
    // `miners` are the specs added one by one ({"address", "model", "family", ...}).
    explicit VnishFarm(const std::vector<Json>& miners)
        : process_({"--count", "0", "--family", "vnish", "--control-port", "0"}) {
        if (!process_.started()) {
            return;
        }
        for (const auto& miner : miners) {
            const auto added = control("POST", "/miners", miner);
            if (!added.contains("id")) {
                failure_ = "cannot add " + miner.dump() + ": " + added.dump();
                return;
            }
        }
    }

    // The reason the farm cannot be used, or empty.
    std::string failure() const { return process_.started() ? failure_ : process_.failure(); }
    bool missing() const { return process_.missing(); }

    Json state(const std::string& address) { return control("GET", "/miners/" + address); }
    Json patch(const std::string& address, const Json& changes) {
        return control("PATCH", "/miners/" + address, changes);
    }
    // Requests after sequence number `since` (0: all kept).
    Json requests(const std::string& address, long since = 0) {
        return control("GET", "/miners/" + address + "/requests?since=" + std::to_string(since));
    }
    long lastRequest(const std::string& address) {
        const auto log = requests(address);
        return log.empty() ? 0 : log.back()["seq"].get<long>();
    }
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

    Json control(const std::string& method, const std::string& path, const Json& body = nullptr) {
        return testing_support::runCoroutine([&]() -> asio::awaitable<Json> {
            auto executor = co_await asio::this_coro::executor;
            auto client = http::Client::create(executor, {.timeout = 10s});
            http::Request request{.method = method,
                                  .url = process_.controlUrl() + path,
                                  .headers = {{"Content-Type", "application/json"}}};
            if (!body.is_null()) {
                request.body = body.dump();
            }
            auto answer = co_await client->send(std::move(request));
            if (!answer) {
                co_return Json{{"error", answer.error().message}};
            }
            co_return Json::parse(answer->body, nullptr, false);
        }());
    }

  private:
    testing_support::FarmsimProcess process_;
    std::string failure_;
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
class FarmTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { farm_ = new VnishFarm(Suite::miners()); }
    static void TearDownTestSuite() {
        delete farm_;
        farm_ = nullptr;
    }
    void SetUp() override {
        if (farm_->missing()) {
            GTEST_SKIP() << farm_->failure();
        }
        ASSERT_EQ(farm_->failure(), "");
    }

    static inline VnishFarm* farm_ = nullptr;
};

}  // namespace vnish_test
