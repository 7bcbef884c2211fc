// LuxOS settings against simulated LuxOS miners (127.0.16.20-22): pools, network and tuning
// profiles as the miner receives them, what it holds afterwards, and the requests that are
// refused before anything is sent.

#include <gtest/gtest.h>

#include "device/cgminer/luxos/luxos.h"
#include "unit/device/cgminer/luxos/luxos_farm.h"
#include "unit/platform/http/run_coroutine.h"

namespace {

using namespace std::chrono_literals;

using cgminer::Json;
using interfaces::ControlRequest;
using luxos_test::inLogin;
using luxos_test::kLogoff;
using luxos_test::kLogon;
using luxos_test::sent;

constexpr auto kPools = "127.0.16.20";
constexpr auto kNetwork = "127.0.16.21";
constexpr auto kProfiles = "127.0.16.22";

class LuxosSettings : public luxos_test::LuxosFarmSuite {
  protected:
    static void SetUpTestSuite() { startFarm(3, kPools); }

    using Change = interfaces::StatusTask (cgminer::Cgminer::*)(ControlRequest);

    // Each config sent through `change` on one driver, in order.
    static std::vector<Step> changes(const std::string& address, Change change,
                                     const std::vector<Json>& configs) {
        return testing_support::runCoroutine([&]() -> asio::awaitable<std::vector<Step>> {
            auto miner = co_await cgminer::NewCGMiner(address, 4028, "root", "root", 5s, 5s);
            std::vector<Step> steps;
            for (const auto& config : configs) {
                auto done = co_await step(address, [&] {
                    return ((*miner).*change)(ControlRequest{.Action = "change", .Config = config});
                });
                steps.push_back(std::move(done));
            }
            co_return steps;
        }());
    }
};

Json pool(int n, const std::string& pass = "x") {
    return {{"url", "stratum+tcp://pool" + std::to_string(n) + ".example:3333"},
            {"user", "farm.w" + std::to_string(n)},
            {"pass", pass}};
}

TEST_F(LuxosSettings, PoolsReplaceEveryPoolTheMinerLists) {
    ASSERT_EQ(farm_->state(kPools)["pools"].size(), 4u);  // the recorded miner has ids 0 to 3
    const auto steps = changes(kPools, &cgminer::Cgminer::ChangeMinerConfig,
                               {
                                   {{"pools", {pool(1), pool(2, "d=65536"), pool(3), pool(4)}}},
                                   // Refused before anything is sent.
                                   {{"pools", {pool(1), pool(2, "x,1"), pool(3)}}},
                                   {{"pools", {pool(1), pool(2)}}},
                                   {{"pools", {pool(1), "pool", pool(3)}}},
                                   {{"pools", {pool(1), pool(2), {{"url", "u"}, {"user", "w"}}}}},
                               });
    ASSERT_EQ(steps.size(), 5u);
    const auto added = [](int n, const char* pass) {
        return sent("addpool", "stratum+tcp://pool" + std::to_string(n) + ".example:3333,farm.w" +
                                   std::to_string(n) + "," + pass + ",0");
    };
    EXPECT_EQ(steps[0],
              (Step{"ok",
                    {R"({"command":"pools"})", sent("removepool", "3"), sent("removepool", "2"),
                     sent("removepool", "1"), sent("removepool", "0"), added(1, "x"),
                     added(2, "d=65536"), added(3, "x")}}));
    EXPECT_EQ(farm_->state(kPools)["pools"], (Json{pool(1), pool(2, "d=65536"), pool(3)}));
    const char* refusals[] = {
        "luxorChangeMinerConfig error: pools[1].pass must not contain a comma",
        "luxorChangeMinerConfig error: pools must be a list of at least 3 pools",
        "luxorChangeMinerConfig error: pools[1] is not an object",
        "luxorChangeMinerConfig error: pools[2].pass not found or not a string",
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(steps[1 + i], (Step{refusals[i], {}}));
    }
}

TEST_F(LuxosSettings, APoolStepTheMinerRefusesFailsTheChange) {
    const Json three{{"pools", {pool(5), pool(6), pool(7)}}};
    farm_->patch(kPools, {{"commandFaults", {{"removepool", "error"}}}});
    auto steps = changes(kPools, &cgminer::Cgminer::ChangeMinerConfig, {three});
    // The first refused removal stops the change: nothing is added on top of the old pools.
    EXPECT_EQ(steps[0], (Step{"luxorChangeMinerConfig error on removepool Simulated failure of "
                              "removepool",
                              {R"({"command":"pools"})", sent("removepool", "2")}}));

    farm_->patch(kPools, {{"commandFaults",
                           {{"removepool", nullptr}, {"addpool", {{"msg", "Too many pools"}}}}}});
    steps = changes(kPools, &cgminer::Cgminer::ChangeMinerConfig, {three});
    farm_->patch(kPools, {{"commandFaults", {{"addpool", nullptr}}}});
    EXPECT_EQ(steps[0].outcome, "luxorChangeMinerConfig error on addpool Too many pools");
    // Every addition is still tried.
    EXPECT_EQ(std::ranges::count_if(steps[0].requests,
                                    [](const auto& r) { return r.find("addpool") != r.npos; }),
              3);
}

TEST_F(LuxosSettings, NetworkKeepsTheMinersHostnameAndTakesOnlyDottedAddresses) {
    const std::string hostname = farm_->state(kNetwork)["hostname"];
    const auto config = [](Json changes) {
        Json base{{"protocol", "static"},
                  {"ip", kNetwork},
                  {"mask", "255.255.255.0"},
                  {"gateway", "127.0.16.1"},
                  {"dnsservers", "8.8.8.8,1.1.1.1"}};
        if (changes.is_object()) {
            base.update(changes);
        }
        return base;
    };
    const auto steps = changes(kNetwork, &cgminer::Cgminer::ChangeNetworkConfig,
                               {config({}),
                                {{"protocol", "dhcp"}},
                                config({{"ip", std::string(kNetwork) + ",dhcp=true"}}),
                                config({{"dnsservers", "8.8.8.8,gateway=1.2.3.4"}}),
                                config({{"mask", nullptr}}),
                                {{"protocol", "pppoe"}}});
    ASSERT_EQ(steps.size(), 6u);
    auto staticRequests = inLogin(
        "netset", "S,dhcp=false,hostname=" + hostname + ",ipaddress=" + kNetwork +
                      ",netmask=255.255.255.0,gateway=127.0.16.1,dnsservers=8.8.8.8;1.1.1.1");
    staticRequests.insert(staticRequests.begin(), R"({"command":"config"})");
    EXPECT_EQ(steps[0], (Step{"ok", staticRequests}));
    EXPECT_EQ(steps[1], (Step{"ok", inLogin("netset", "S,dhcp=true")}));
    EXPECT_EQ(steps[2], (Step{"ip is not a dotted IPv4 address", {}}));
    EXPECT_EQ(steps[3], (Step{"dnsservers is not a list of dotted IPv4 addresses", {}}));
    EXPECT_EQ(steps[4], (Step{"mask is not a string", {}}));
    EXPECT_EQ(steps[5], (Step{"unsupported protocol", {}}));
    const auto served = farm_->state(kNetwork);
    EXPECT_EQ(served["hostname"], hostname);
    EXPECT_EQ(served["network"]["dhcp"], true);
    EXPECT_EQ(served["network"]["dns"], "8.8.8.8;1.1.1.1");
}

TEST_F(LuxosSettings, ProfilesAreCheckedSentAndFollowedByAMiningRestart) {
    const auto profile = [](const char* command, Json data) {
        return Json{{"command", command}, {"data", data}};
    };
    const auto steps = changes(
        kProfiles, &cgminer::Cgminer::ChangeOverclock,
        {
            profile(
                "set_new_profile_freq",
                {{"profile_name", "P"}, {"frequency", 500}, {"voltage", 13.5}, {"voltage_1", 13}}),
            profile("set_new_profile",
                    {{"profile_name", "P2"}, {"frequency", 500.7}, {"voltage", 13.5}}),
            profile("set_profile", {{"profile_name", "P2"}}),
            profile("removal_profile", {{"profile_name", "P"}}),
            profile("set_profile", {{"profile_name", "Nope"}}),
            // Refused before anything is sent.
            profile("set_new_profile_freq", {{"profile_name", "Q"},
                                             {"frequency", 500},
                                             {"voltage", 13.5},
                                             {"voltage_1", "13"}}),
            profile("set_new_profile", {{"profile_name", "Q"}, {"voltage", 13.5}}),
            profile("set_profile", {{"profile_name", "Q,500"}}),
            profile("generate", {{"profile_name", "Q"}}),
            {{"command", "set_profile"}},
        });
    ASSERT_EQ(steps.size(), 10u);
    const auto restarted = [](std::vector<std::string> requests) {
        for (const auto& request : inLogin("resetminer", "S")) {
            requests.push_back(request);
        }
        return requests;
    };
    EXPECT_EQ(steps[0], (Step{"ok", restarted(inLogin("profilenew", "S,P,500,13.5,*,13,*"))}));
    EXPECT_EQ(steps[1], (Step{"ok", restarted(inLogin("profilenew", "S,P2, 500, 13.5"))}));
    EXPECT_EQ(steps[2], (Step{"ok", inLogin("profileset", "S,P2")}));
    EXPECT_EQ(steps[3], (Step{"ok", restarted(inLogin("profilerem", "S,P"))}));
    EXPECT_EQ(steps[4], (Step{"luxorWritableCommand error on sendReadCGminerCommandprofileset "
                              "Profile Nope not found",
                              {kLogon, sent("profileset", "S,Nope"), kLogoff}}));
    const char* refusals[] = {
        "the voltage_1 field is not a number",
        "the frequency field is missing",
        "the profile_name field must be a name without commas",
        "unknown command",
        "the data field is missing",
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(steps[5 + i], (Step{refusals[i], {}}));
    }
    const auto served = farm_->state(kProfiles);
    EXPECT_EQ(served["activeProfile"], "P2");
    EXPECT_EQ(served["miningRestarts"], 3);
    std::vector<std::string> names;
    for (const auto& p : served["profiles"]) {
        names.push_back(p["Profile Name"]);
    }
    EXPECT_EQ(std::ranges::count(names, "P"), 0);
    EXPECT_EQ(std::ranges::count(names, "P2"), 1);
}

}  // namespace
