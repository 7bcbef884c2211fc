// Every command on simulated Whatsminers of both APIs: what it changes on the miner, what the
// miner refuses and the driver refuses before sending, the password check, and the API 2 token
// (reused, renewed once when the miner calls it stale).

#include <gtest/gtest.h>

#include "device/whatsminer/whatsminer.h"
#include "unit/whatsminer/whatsminer_farm.h"

namespace {

using whatsminer_test::Json;
using namespace std::chrono_literals;

constexpr auto kApi2 = "127.0.33.20";  // WhatsMiner M30S++
constexpr auto kApi3 = "127.0.33.21";  // WhatsMiner M60S
constexpr auto kNobody = "127.0.33.29";
constexpr auto kPassword = "wm_pass1";

std::shared_ptr<interfaces::Miner> driver(const std::string& address,
                                          const std::string& password = kPassword,
                                          std::chrono::nanoseconds timeout = 3s) {
    return whatsminer::NewWhatsminer(address, 4028, password, timeout, timeout, true);
}

std::string outcome(const common::Status& status) {
    return status ? "OK" : status.error().message;
}

interfaces::ControlRequest request(const Json& config) {
    return {"command", config};
}

class WhatsminerCommands : public whatsminer_test::FarmTest<WhatsminerCommands> {
  public:
    static std::vector<Json> miners() {
        return {Json{{"address", kApi2},
                     {"model", "WhatsMiner M30S++"},
                     {"password", kPassword},
                     {"writesEnabled", true}},
                Json{{"address", kApi3},
                     {"model", "WhatsMiner M60S"},
                     {"password", kPassword},
                     {"writesEnabled", true}}};
    }

  protected:
    Json state(const char* address) { return farm_->state(address); }
};

TEST_F(WhatsminerCommands, EachCommandChangesTheMinerOnBothApis) {
    const Json pools{{"pools",
                      {{{"url", "stratum+tcp://a.example:3333"}, {"user", "w.1"}, {"pass", "x"}},
                       {{"url", "stratum+tcp://b.example:443"}, {"user", "w.2"}, {"pass", "y"}}}}};
    const Json blinking =
        Json::array({{{"color", "red"}, {"period", 200}, {"duration", 100}, {"start", 0}}});
    for (const auto* address : {kApi2, kApi3}) {
        auto miner = driver(address);
        const auto run = [&](auto command) { return outcome(device_test::run(command())); };
        EXPECT_EQ(run([&] { return miner->LedOn(); }), "OK") << address;
        EXPECT_EQ(state(address)["led"], blinking);
        EXPECT_TRUE(device_test::run(miner->GetLedInfo()).value_or(false));
        EXPECT_EQ(run([&] { return miner->LedOff(); }), "OK");
        EXPECT_EQ(state(address)["led"], "auto");
        EXPECT_EQ(run([&] { return miner->ToggleLed(); }), "OK");
        EXPECT_EQ(state(address)["led"], blinking);  // toggle switches it on, whatever it was

        EXPECT_EQ(run([&] { return miner->StopMining(); }), "OK");
        EXPECT_EQ(state(address)["mining"], false);
        EXPECT_EQ(device_test::run(miner->GetCMGStatus()).value_or(true), false);
        EXPECT_EQ(run([&] { return miner->StartMining(); }), "OK");
        EXPECT_EQ(state(address)["mining"], true);

        const auto restarts = state(address)["miningRestarts"].get<int>();
        EXPECT_EQ(run([&] { return miner->RebootMiner(); }), "OK");
        EXPECT_EQ(state(address)["miningRestarts"], restarts + 1);

        EXPECT_EQ(run([&] { return miner->ChangeMinerConfig(request(pools)); }), "OK");
        EXPECT_EQ(state(address)["pools"], pools["pools"]);

        EXPECT_EQ(run([&] {
                      return miner->ChangeOverclock(request({{"power_mode", "low"}}));
                  }),
                  "OK");
        EXPECT_EQ(state(address)["powerMode"], "low");
        EXPECT_EQ(run([&] { return miner->ChangeOverclock(request({{"percent", 90}})); }), "OK");
        EXPECT_EQ(state(address)["powerPercent"], 90);
        EXPECT_EQ(run([&] {
                      return miner->ChangeOverclock(request({{"power_limit", 3000}}));
                  }),
                  "OK");
        EXPECT_EQ(state(address)["powerLimit"], 3000);
        EXPECT_EQ(
            device_test::run(miner->GetProfileOverclocking()).value_or(""),
            R"({"whatsminer":{"modes":["low","normal","high"],"power_limit":3000,"power_mode":"low"}})");
        farm_->patch(address, {{"powerMode", "normal"}, {"powerPercent", 100}});

        const Json fixed{{"protocol", "static"},
                         {"ip", address},
                         {"mask", "255.255.0.0"},
                         {"gateway", "127.0.33.254"},
                         {"dnsservers", "127.0.33.253,127.0.33.252"}};
        EXPECT_EQ(run([&] { return miner->ChangeNetworkConfig(request(fixed)); }), "OK");
        EXPECT_EQ(state(address)["network"], (Json{{"proto", "static"},
                                                   {"ip", address},
                                                   {"netmask", "255.255.0.0"},
                                                   {"gateway", "127.0.33.254"},
                                                   {"dns", "127.0.33.253"}}));
        EXPECT_EQ(run([&] {
                      return miner->ChangeNetworkConfig(request({{"protocol", "dhcp"}}));
                  }),
                  "OK");
        EXPECT_EQ(state(address)["network"]["proto"], "dhcp");

        const auto reboots = state(address)["reboots"].get<int>();
        // The miner drops the connection without an answer: the reboot counts as done.
        EXPECT_EQ(run([&] { return miner->RebootDevice(); }), "OK");
        EXPECT_EQ(state(address)["reboots"], reboots + 1);
    }
}

TEST_F(WhatsminerCommands, APasswordChangeMovesTheDriverToTheNewPassword) {
    for (const auto* address : {kApi2, kApi3}) {
        auto miner = driver(address);
        const auto change = [&](const char* current, const char* next) {
            return outcome(device_test::run(miner->ChangePassword(
                request({{"current", current}, {"new", next}, {"confirm", next}}))));
        };
        EXPECT_EQ(change(kPassword, "wm_new22"), "OK") << address;
        EXPECT_EQ(state(address)["password"], "wm_new22");
        // Later writes and the check use the new password.
        EXPECT_EQ(outcome(device_test::run(miner->LedOff())), "OK");
        EXPECT_EQ(device_test::run(miner->CheckPassword()), true);
        EXPECT_EQ(change("wm_new22", kPassword), "OK");
        EXPECT_EQ(state(address)["password"], kPassword);
        // The firmware's rule is checked before anything is sent.
        const auto mark = farm_->lastRequest(address);
        EXPECT_EQ(change(kPassword, "too-long-pw"),
                  "whatsminerChangePassword error: the new password must be 1 to 8 bytes long");
        EXPECT_EQ(farm_->lastRequest(address), mark);
    }
}

TEST_F(WhatsminerCommands, RefusalsComeBackWithTheFirmwaresText) {
    struct Case {
        const char* address;
        std::string writesOff;
    } cases[] = {{kApi2, "can't access write cmd"}, {kApi3, "no permission"}};
    for (const auto& c : cases) {
        auto miner = driver(c.address);
        farm_->patch(c.address, {{"writesEnabled", false}});
        EXPECT_EQ(outcome(device_test::run(miner->LedOn())), c.writesOff) << c.address;
        EXPECT_EQ(state(c.address)["led"], "auto");
        farm_->patch(c.address, {{"writesEnabled", true}});

        const auto command = c.address == kApi2 ? "set_led" : "set.system.led";
        farm_->patch(c.address, {{"commandFaults", {{command, {{"msg", "led driver busy"}}}}}});
        EXPECT_EQ(outcome(device_test::run(miner->LedOn())), "led driver busy");
        farm_->patch(c.address, {{"commandFaults", {{command, nullptr}}}});

        // Four pools are refused before anything is sent.
        const auto mark = farm_->lastRequest(c.address);
        Json four = Json::array();
        for (int n = 0; n < 4; ++n) {
            four.push_back({{"url", "stratum+tcp://p:1"}, {"user", "w"}, {"pass", "x"}});
        }
        EXPECT_EQ(outcome(device_test::run(miner->ChangeMinerConfig(request({{"pools", four}})))),
                  "whatsminerChangeMinerConfig error: the miner takes at most 3 pools, not 4");
        EXPECT_EQ(farm_->lastRequest(c.address), mark);
    }
}

TEST_F(WhatsminerCommands, ThePasswordCheck) {
    for (const auto* address : {kApi2, kApi3}) {
        EXPECT_EQ(device_test::run(driver(address)->CheckPassword()), true) << address;
        EXPECT_EQ(device_test::run(driver(address, "wrong_pw")->CheckPassword()), false) << address;
    }
    const auto nobody = device_test::run(driver(kNobody, kPassword, 1s)->CheckPassword());
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error().message,
              "failed to dial: dial tcp 127.0.33.29:4028: connect: Connection refused");
}

TEST_F(WhatsminerCommands, TheApi2TokenIsReusedAndRenewedOnceWhenStale) {
    auto miner = driver(kApi2);
    const auto issued = [&] { return state(kApi2)["tokensIssued"].get<int>(); };
    const auto before = issued();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(outcome(device_test::run(miner->LedOff())), "OK");
    }
    EXPECT_EQ(issued(), before + 1);
    // The miner forgets its tokens (their 30 minutes are over): the next command is refused as
    // stale once, takes a new token and goes through.
    farm_->patch(kApi2, {{"expireTokens", true}});
    const auto mark = farm_->lastRequest(kApi2);
    EXPECT_EQ(outcome(device_test::run(miner->LedOn())), "OK");
    EXPECT_EQ(issued(), before + 2);
    EXPECT_EQ(farm_->commands(kApi2, "api", mark),
              (std::vector<std::string>{"set_led", "get_token", "set_led"}));
    // A miner that refuses every token: one renewal, then the firmware's text.
    farm_->patch(kApi2, {{"tokenLifetimeMs", 1}});
    EXPECT_EQ(outcome(device_test::run(miner->LedOff())), "check token err");
    farm_->patch(kApi2, {{"tokenLifetimeMs", 1800000}});
}

TEST_F(WhatsminerCommands, AMinerThatNeverAnswersFailsAtTheTimeOut) {
    farm_->patch(kApi3, {{"commandFaults", {{"set.system.reboot", "hang"}}}});
    const auto hung = device_test::run(driver(kApi3, kPassword, 1s)->RebootDevice());
    farm_->patch(kApi3, {{"commandFaults", {{"set.system.reboot", nullptr}}}});
    EXPECT_EQ(outcome(hung), "failed to read response: read tcp 127.0.33.21:4433: i/o timeout");
}

}  // namespace
