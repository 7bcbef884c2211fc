// Braiins OS 25.07 commands against simulated miners: what goes over REST and what it changes,
// the firmware's refusals passed on in its own words, and what stays on GraphQL or, on a miner
// without GraphQL, fails saying so.

#include "braiins_rest_farm.h"

namespace braiins_test {
namespace {

using testing_support::runCoroutine;

// Packs a command method with its action and JSON text into a Command, so that commands with
// arguments fit in the same tables as plain methods such as LedOn.
Command change(interfaces::StatusTask (cgminer::Cgminer::*call)(interfaces::ControlRequest),
               const char* action, const char* config) {
    // Captures by value. The two texts are kept as pointers only, so they must outlive the
    // Command; the string literals passed below do.
    return [=](cgminer::Cgminer& miner) {
        // The request is built anew on each call, so one Command can be run several times. It is
        // then moved into the method's own parameter and does not depend on this local.
        auto made = request(action, config);
        return (miner.*call)(std::move(made));
    };
}

// The cases run in order on one miner and build on each other: the toggle turns the light on
// because the case before turned it off, and start resumes what stop paused. The reboot comes
// last, as it ends the miner's REST sessions. Keep this order when adding cases.
TEST_F(BraiinsRestFarm, CommandsGoOverRestAndChangeTheMiner) {
    using cgminer::Cgminer;
    struct Case {
        const char* name;
        Command command;
        std::string request;                       // "METHOD path" of the REST write
        Json body;                                 // what it sent (null: no body)
        std::function<bool(const Json&)> changed;  // the miner's state afterwards
    };
    // Values worth tracing: the light commands send a bare true or false as the whole body, and a
    // power target of 2900.7 is sent as 2900, with the fraction cut. New pools go into a group
    // that keeps the name the miner already uses, "group0".
    const Case cases[] = {
        {"led on", &Cgminer::LedOn, "PUT actions/locate", true,
         [](const Json& s) { return s["faultLight"] == true; }},
        {"led off", &Cgminer::LedOff, "PUT actions/locate", false,
         [](const Json& s) { return s["faultLight"] == false; }},
        {"toggle turns it on", &Cgminer::ToggleLed, "PUT actions/locate", true,
         [](const Json& s) { return s["faultLight"] == true; }},
        {"stop pauses", &Cgminer::StopMining, "PUT actions/pause", nullptr,
         [](const Json& s) { return s["mining"] == false; }},
        {"start resumes", &Cgminer::StartMining, "PUT actions/resume", nullptr,
         [](const Json& s) { return s["mining"] == true; }},
        {"power target",
         change(&Cgminer::ChangeOverclock, "change_overclock",
                R"({"command":"power_target","data":{"power":2900.7}})"),
         "PUT performance/power-target",
         {{"watt", 2900}},
         [](const Json& s) { return s["autotuning"]["powerTarget"] == 2900; }},
        {"pools, in the group the miner has",
         change(&Cgminer::ChangeMinerConfig, "change_miner_config",
                R"({"pools":[{"url":"stratum+tcp://a.example:3333","user":"w1","pass":"p1"},
                             {"url":"stratum+tcp://b.example:3333","user":"w2","pass":"p2"}]})"),
         "PUT pools/batch",
         Json::parse(R"([{"load_balance_strategy":{"quota":{"value":1}},"name":"group0","pools":[
             {"password":"p1","url":"stratum+tcp://a.example:3333","user":"w1"},
             {"password":"p2","url":"stratum+tcp://b.example:3333","user":"w2"}]}])"),
         [](const Json& s) {
             // One group must remain: the pools replace those of the existing group and do not add
             // a second one.
             return s["groups"].size() == 1 && s["groups"][0]["name"] == "group0" &&
                    s["groups"][0]["pools"].size() == 2 &&
                    s["groups"][0]["pools"][1]["password"] == "p2";
         }},
        {"reboot", &Cgminer::RebootDevice, "PUT actions/reboot", nullptr,
         [](const Json& s) { return s["restTokens"].empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // lastRestBody and the request list must reflect this case alone and not the one before.
        clearRequests(1);
        const auto status = run(1, c.command);
        EXPECT_TRUE(status.has_value()) << status.error().message;
        const auto requests = restRequests(1);
        // Only the last request is compared, so others may come before it, such as a login. The
        // entry ends with the HTTP status, so this also checks that the miner accepted the write.
        EXPECT_EQ(requests.empty() ? "" : requests.back(), c.request + " 200");
        // Splits off the method, because lastRestBody takes the path alone: "PUT actions/locate"
        // gives "actions/locate".
        const auto space = c.request.find(' ');
        EXPECT_EQ(lastRestBody(1, c.request.substr(space + 1)), c.body);
        // Asks the simulated miner itself, so a command that reports success without any effect
        // fails here.
        EXPECT_TRUE(c.changed(state(1))) << state(1).dump();
    }
}

TEST_F(BraiinsRestFarm, RefusalsArePassedOnInTheFirmwaresWords) {
    using cgminer::Cgminer;
    struct Case {
        const char* name;
        // Makes the miner refuse. An empty object changes nothing and is used where the command's
        // own values are enough to be refused.
        Json patch;
        Command command;
        std::string error;
    };
    // The expected texts are compared whole. With status 503 there is no message from the
    // firmware, and the error is the standard phrase for that status.
    const Case cases[] = {
        {"a pause the miner refuses",
         {{"restErrors", {{"actions/pause", "BOSminer is not running"}}}},
         &Cgminer::StopMining,
         "BOSminer is not running"},
        {"a power target out of range", Json::object(),
         change(&Cgminer::ChangeOverclock, "change_overclock",
                R"({"command":"power_target","data":{"power":20}})"),
         "power target is out of range"},
        {"a pool URL the miner refuses", Json::object(),
         change(&Cgminer::ChangeMinerConfig, "change_miner_config",
                R"({"pools":[{"url":"a.example","user":"w","pass":"x"}]})"),
         "invalid pool URL"},
        {"an empty password", Json::object(),
         change(&Cgminer::ChangePassword, "change_password", R"({"new":""})"),
         "the password must not be empty"},
        {"a REST API that is down", {{"restStatus", 503}}, &Cgminer::LedOn, "Service Unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before each case, so that the check at its end proves a refused command left the
        // pools as they were.
        const auto groups = state(2)["groups"];
        patch(2, c.patch);
        EXPECT_EQ(run(2, c.command), std::unexpected(common::Error{c.error}));
        // Removes both kinds of injected failure, whichever the case used, so that the next case
        // starts with a working miner.
        patch(2, {{"restErrors", Json::object()}, {"restStatus", nullptr}});
        EXPECT_EQ(state(2)["groups"], groups);
    }
    // A command the check refuses sends nothing.
    clearRequests(2);
    // An empty pool list is refused by the check, as is a power target without its value below;
    // neither may reach the miner.
    EXPECT_EQ(run(2, change(&Cgminer::ChangeMinerConfig, "change_miner_config", R"({"pools":[]})")),
              std::unexpected(common::Error{"invalid or missing pools configuration"}));
    EXPECT_EQ(run(2, change(&Cgminer::ChangeOverclock, "change_overclock",
                            R"({"command":"power_target","data":{}})")),
              std::unexpected(common::Error{"the power field is missing"}));
    // No REST request at all is allowed here, so the check has to come before anything is sent.
    EXPECT_EQ(restRequests(2), std::vector<std::string>{});
}

// After the change the record must hold the new password, or its next login would be refused. The
// same record is therefore used for the change and for the check that follows.
TEST_F(BraiinsRestFarm, APasswordChangeKeepsTheNewPasswordAndLogsInWithIt) {
    const auto [status, kept, checked] =
        runCoroutine([&]() -> asio::awaitable<std::tuple<common::Status, std::string, bool>> {
            auto executor = co_await asio::this_coro::executor;
            auto miner = restRecord(executor, 3);
            auto command = request("change_password", R"({"new":"n3w-pass"})");
            auto status = co_await miner->ChangePassword(std::move(command));
            auto checked = co_await miner->CheckPassword();
            // Copies out the password the record holds, because the record does not outlive the
            // coroutine.
            co_return std::tuple{status, miner->password(), checked.value_or(false)};
        }());
    EXPECT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(kept, "n3w-pass");
    EXPECT_TRUE(checked);
    EXPECT_EQ(state(3)["password"], "n3w-pass");
    // Shows that the check really logged in again with the new password instead of relying on an
    // earlier session.
    EXPECT_EQ(lastRestBody(3, "auth/login"),
              (Json{{"password", "n3w-pass"}, {"username", "root"}}));
    // Sets the password back, so that the change does not outlast this test on the shared farm.
    patch(3, {{"password", "root"}});
}

// What the REST API does not offer: on GraphQL when the miner answers it, else refused.
TEST_F(BraiinsRestFarm, WhatRestLacksStaysOnGraphqlOrFailsSayingSo) {
    using cgminer::Cgminer;
    // Each command is run twice: with GraphQL it must succeed and change the miner, without it the
    // command must fail with the refusal text.
    struct Case {
        const char* name;
        Command command;
        std::function<bool(const Json&)> changed;  // with GraphQL
        std::string refusal;                       // without
    };
    // Read before the cases run. A restart of mining is recognised by a later start time, so the
    // old one is needed for comparison.
    const std::int64_t started = state(4)["minerStartedAt"].get<std::int64_t>();
    const Case cases[] = {
        {"restart of mining", &Cgminer::RebootMiner,
         [&](const Json& s) { return s["minerStartedAt"].get<std::int64_t>() > started; },
         "a restart of mining is not offered by the Braiins OS REST API, and this miner does not "
         "answer GraphQL"},
        {"network",
         change(&Cgminer::ChangeNetworkConfig, "change_network_config",
                R"({"protocol":"static","ip":"127.0.15.43","mask":"255.0.0.0",
                               "gateway":"127.0.0.1","dnsservers":"1.1.1.1"})"),
         [](const Json& s) { return s["network"]["mode"] == "Static"; },
         "network settings are not offered by the Braiins OS REST API, and this miner does not "
         "answer GraphQL"},
        {"hashrate target",
         change(&Cgminer::ChangeOverclock, "change_overclock",
                R"({"command":"hashrate_target","data":{"hashrate":120}})"),
         [](const Json& s) { return s["autotuning"]["mode"] == "HASHRATE_TARGET"; },
         "hashrate_target is not offered by the Braiins OS REST API, and this miner does not "
         "answer GraphQL"},
        {"miner log",
         [](Cgminer& miner) -> interfaces::StatusTask {
             // The log is a read, not a command, so its result is reduced to a status. Its error
             // is passed on unchanged, since the refusal text is compared below.
             auto log = co_await miner.GetKernelLog();
             co_return log ? common::ok() : common::Status(std::unexpected(log.error()));
         },
         [](const Json&) { return true; },
         "the miner log is not offered by the Braiins OS REST API, and this miner does not "
         "answer GraphQL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument says whether the miner answers GraphQL. This run comes first, so the
        // state checked next is the effect of the accepted command.
        const auto status = run(4, c.command, true);
        EXPECT_TRUE(status.has_value()) << status.error().message;
        EXPECT_TRUE(c.changed(state(4))) << state(4).dump();
        EXPECT_EQ(run(4, c.command, false), std::unexpected(common::Error{c.refusal}));
    }
    // Puts the miner back on DHCP, since the network case left it with a static address.
    patch(4, {{"network", {{"mode", "DHCP"}}}});
}

}  // namespace
}  // namespace braiins_test
