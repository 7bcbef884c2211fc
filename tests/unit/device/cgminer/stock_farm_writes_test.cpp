// Commands of detected stock drivers against farmsim's miners: what a write changes is what the
// miner reads back afterwards (pools, work mode, LED, password, tuning profile).

#include <gtest/gtest.h>

#include "device/cgminer/cgminer.h"
#include "support/farm_suite.h"
#include "support/prerequisite.h"
#include "unit/platform/http/run_coroutine.h"

namespace {

using namespace std::chrono_literals;

using cgminer::Cgminer;
using cgminer::Json;
using interfaces::ControlRequest;

constexpr auto kModern = "127.0.45.2";   // Antminer S19j Pro
constexpr auto kClassic = "127.0.45.3";  // Antminer S9j
constexpr auto kTuning = "127.0.45.4";   // Antminer S17 Pro

// One simulated farm is started for the whole suite, so a miner keeps what an earlier test wrote
// to it. The tests stay independent because each uses its own miners: the first kModern, the
// second kClassic and kTuning. A new test on one of these addresses must not assume a fresh state.
class FarmWrites : public test_support::FarmSuite<test_support::SimulatedFarm> {
  protected:
    static void SetUpTestSuite() {
        farm_ = std::make_unique<test_support::SimulatedFarm>(
            std::vector<std::string>{"--count", "3", "--base", "127.0.45.2", "--models",
                                     "Antminer S19j Pro,Antminer S9j,Antminer S17 Pro"});
    }

    // The farm's control API: a miner's state, or a change of it.
    static Json control(std::string method, const std::string& address, Json change = nullptr) {
        // Status 0 gives a default Json and the body is not parsed; with any other status the body
        // has to be JSON.
        const auto answer = farm_->answer(method, "/miners/" + address, change);
        return answer.status == 0 ? Json() : Json::parse(answer.body);
    }
    static Json state(const std::string& address) { return control("GET", address); }
};

// Flattening a result to text lets a test compare its whole sequence of outcomes in one go, with
// the error message visible in the failure output.
std::string writeOutcome(const common::Status& status) {
    return status ? "ok" : status.error().message;
}

Json threePools(const std::string& prefix) {
    Json pools = Json::array();
    for (int n = 1; n <= 3; ++n) {
        pools.push_back({{"url", "stratum+tcp://" + prefix + std::to_string(n) + ".example:3333"},
                         {"user", "farm.w" + std::to_string(n)},
                         {"pass", "x"}});
    }
    return pools;
}

std::vector<std::string> poolUrls(const std::vector<interfaces::Pool>& pools) {
    std::vector<std::string> urls;
    for (const auto& pool : pools) {
        urls.push_back(pool.URL);
    }
    return urls;
}

const std::vector<std::string> kSentUrls = {"stratum+tcp://new1.example:3333",
                                            "stratum+tcp://new2.example:3333",
                                            "stratum+tcp://new3.example:3333"};

// The coroutine only records texts in steps, urls and profiles; the checks run after it. ASSERT
// macros contain a plain return, which a coroutine does not allow. The closure is a temporary
// holding references to these locals, so the coroutine has to finish before runCoroutine returns.
TEST_F(FarmWrites, GenericModelTakesPoolsWorkModeLedProfileAndPassword) {
    std::vector<std::string> steps;
    std::vector<std::string> urls;
    std::string profiles;
    testing_support::runCoroutine([&]() -> asio::awaitable<void> {
        auto miner = co_await cgminer::NewCGMiner(kModern, 4028, "root", "root", 5s, 5s);
        ControlRequest poolsRequest{.Action = "change_miner_config",
                                    .Config = {{"pools", threePools("new")}}};
        auto pools = co_await miner->ChangeMinerConfig(std::move(poolsRequest));
        steps.push_back(writeOutcome(pools));
        auto read = co_await miner->Pools();
        // A failed read puts its error message in the list, so the comparison below fails and
        // shows the reason.
        urls = read ? poolUrls(*read) : std::vector<std::string>{read.error().message};

        // Stopping comes before starting, so that mining=true afterwards is a change from the
        // false just recorded. Both values are read from the farm, not from the driver.
        auto stop = co_await miner->StopMining();
        steps.push_back(writeOutcome(stop) + " mining=" + state(kModern)["mining"].dump());
        auto start = co_await miner->StartMining();
        steps.push_back(writeOutcome(start) + " mining=" + state(kModern)["mining"].dump());

        auto led = co_await miner->LedOn();
        auto cached = co_await miner->GetLedInfo();
        // The LED is checked on both sides: the farm's own state and what the driver reports
        // through GetLedInfo. A GetLedInfo that fails counts as cached=false.
        steps.push_back(writeOutcome(led) + " led=" + state(kModern)["led"].dump() +
                        " cached=" + (cached && *cached ? "true" : "false"));

        auto listed = co_await miner->GetProfileOverclocking();
        profiles = listed ? *listed : listed.error().message;
        // The name comes from the listing just read, at index 1, the second profile, so the test
        // does not depend on what the farm calls it.
        const auto name = Json::parse(profiles)["antminer"]["profile_data"][1]["profile_name"];
        ControlRequest chosenRequest{
            .Action = "change_overclock",
            .Config = {{"command", "set_profile"}, {"data", {{"profile_name", name}}}}};
        auto chosen = co_await miner->ChangeOverclock(std::move(chosenRequest));
        // On a mismatch the miner's full state goes into the step instead of "chosen", which makes
        // the failure readable.
        steps.push_back(writeOutcome(chosen) + " active=" +
                        (state(kModern)["activeProfile"] == name ? std::string("chosen")
                                                                 : state(kModern).dump()));

        const Json change{{"current", "root"}, {"new", "n3w"}, {"confirm", "n3w"}};
        ControlRequest changedRequest{.Action = "change_password", .Config = change};
        auto changed = co_await miner->ChangePassword(std::move(changedRequest));
        // The miner object was created with "root". A passing check while the farm holds "n3w"
        // means that the same object has gone over to the new password.
        auto check = co_await miner->CheckPassword();
        steps.push_back(writeOutcome(changed) +
                        " check=" + (check ? "true" : check.error().message) +
                        " farm=" + state(kModern)["password"].get<std::string>());

        // From here the farm refuses password changes with "locked". The check after the refusal
        // must still pass: the driver has to keep "n3w" and not take over "other".
        control("PATCH", kModern, {{"passwordChangeError", "locked"}});
        const Json again{{"current", "n3w"}, {"new", "other"}, {"confirm", "other"}};
        ControlRequest refusedRequest{.Action = "change_password", .Config = again};
        auto refused = co_await miner->ChangePassword(std::move(refusedRequest));
        auto stillGood = co_await miner->CheckPassword();
        steps.push_back(writeOutcome(refused) +
                        " check=" + (stillGood ? "true" : stillGood.error().message));

        // Null clears the refusal, and the password is changed on the farm without the driver's
        // knowledge, so its stored one no longer fits.
        control("PATCH", kModern, {{"passwordChangeError", nullptr}, {"password", "elsewhere"}});
        auto wrong = co_await miner->CheckPassword();
        // The first 39 characters are exactly "factoryCheckPassword error on Unmarshal"; whatever
        // follows in the message is left out of the comparison.
        steps.push_back(wrong ? "true" : wrong.error().message.substr(0, 39));
    }());
    EXPECT_EQ(urls, kSentUrls);
    EXPECT_TRUE(profiles.starts_with(R"({"antminer":{"profile_data":[{"profile_name":")"))
        << profiles;
    // One entry for each push_back above, in the same order, so a step added or moved there has to
    // be added or moved here.
    EXPECT_EQ(steps, (std::vector<std::string>{"ok", "ok mining=false", "ok mining=true",
                                               "ok led=true cached=true", "ok active=chosen",
                                               "ok check=true farm=n3w",
                                               "error from server: locked check=true",
                                               "factoryCheckPassword error on Unmarshal"}));
}

TEST_F(FarmWrites, OlderModelsUseTheirScriptsAndLines) {
    std::vector<std::string> steps;
    std::vector<std::string> urls;
    testing_support::runCoroutine([&]() -> asio::awaitable<void> {
        auto classic = co_await cgminer::NewCGMiner(kClassic, 4028, "root", "root", 5s, 5s);
        ControlRequest poolsRequest{.Action = "change_miner_config",
                                    .Config = {{"pools", threePools("new")}}};
        auto pools = co_await classic->ChangeMinerConfig(std::move(poolsRequest));
        steps.push_back(writeOutcome(pools));
        // The nine lines went without the scheme; the firmware adds it back.
        auto read = co_await classic->Pools();
        urls = read ? poolUrls(*read) : std::vector<std::string>{read.error().message};

        auto stop = co_await classic->StopMining();
        steps.push_back(writeOutcome(stop) + " mining=" + state(kClassic)["mining"].dump());
        auto start = co_await classic->StartMining();
        steps.push_back(writeOutcome(start) + " mining=" + state(kClassic)["mining"].dump());

        auto tuning = co_await cgminer::NewCGMiner(kTuning, 4028, "root", "root", 5s, 5s);
        ControlRequest onRequest{.Action = "change_overclock",
                                 .Config = {{"command", "enable_autotune_on"}}};
        auto on = co_await tuning->ChangeOverclock(std::move(onRequest));
        steps.push_back(writeOutcome(on) + " " + state(kTuning)["lastCustomConf"].dump());
        ControlRequest genericRequest{.Action = "change_overclock",
                                      .Config = {{"command", "set_profile"}}};
        // The set_profile command that the S19j Pro accepts above, though with a profile name, is
        // expected to fail on this model with the error text checked last.
        auto generic = co_await tuning->ChangeOverclock(std::move(genericRequest));
        steps.push_back(writeOutcome(generic));
    }());
    EXPECT_EQ(urls, kSentUrls);
    // Fatal on purpose: the lines below index steps up to 4, which would be out of bounds if a
    // step were missing.
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0], "ok");
    EXPECT_EQ(steps[1], "ok mining=false");
    EXPECT_EQ(steps[2], "ok mining=true");
    // Seven values of the miner's own configuration, profile first.
    EXPECT_TRUE(steps[3].starts_with(R"(ok ["normal",)")) << steps[3];
    // Dropping three characters removes the leading "ok ", leaving the dumped array to be parsed
    // and counted.
    EXPECT_EQ(Json::parse(steps[3].substr(3)).size(), 7u);
    EXPECT_EQ(steps[4], "factoryChangeOverclockS17");
}

}  // namespace
