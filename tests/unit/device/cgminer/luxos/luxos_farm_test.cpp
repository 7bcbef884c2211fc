// The LuxOS driver against simulated LuxOS miners (farmsim, family "luxos", 127.0.16.x): the
// reads of a detected miner, the cached log download, and every write as the miner receives it,
// byte for byte, with the firmware's login rules in force.

#include "unit/device/cgminer/luxos/luxos_farm.h"

#include <gtest/gtest.h>

#include "device/cgminer/luxos/luxos.h"
#include "unit/device/cgminer/replay.h"
#include "unit/platform/http/run_coroutine.h"

namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

using cgminer::Cgminer;
using cgminer::Json;
using interfaces::ControlRequest;
using luxos_test::inLogin;
using luxos_test::kKill;
using luxos_test::kLogoff;
using luxos_test::kLogon;
using luxos_test::sent;
using luxos_test::withSessionAsS;

constexpr auto kReads = "127.0.16.2";
constexpr auto kLogs = "127.0.16.3";
constexpr auto kCommands = "127.0.16.4";
constexpr auto kFailures = "127.0.16.5";
constexpr auto kTurns = "127.0.16.6";

class LuxosDriver : public luxos_test::LuxosFarmSuite {
  protected:
    static void SetUpTestSuite() { startFarm(5, kReads); }
};

std::string hundredLines() {
    std::string log;
    for (int n = 1; n <= 100; ++n) {
        log += "line " + std::to_string(n) + (n < 100 ? "\n" : "");
    }
    return log;
}

TEST_F(LuxosDriver, ADetectedMinerReadsWhatItServes) {
    farm_->patch(kReads, {{"uptimeFrozen", true}, {"uptimeSeconds", 3453}});
    const auto served = farm_->state(kReads);
    struct Reads {
        bool luxosTable = false, led = true, cooling = true, password = false;
        common::Result<std::string> firmware, model, mac, uptime, profiles, passwordChange;
        common::Result<std::vector<interfaces::Chain>> chains;
        common::Result<std::vector<std::int64_t>> fans;
        common::Result<interfaces::NetworkConfig> network;
        std::vector<std::string> requests;
    };
    const auto r = testing_support::runCoroutine([&]() -> asio::awaitable<Reads> {
        auto miner = co_await cgminer::NewCGMiner(kReads, 4028, "root", "root", 5s, 5s);
        Reads reads;
        reads.luxosTable = miner->table() == cgminer::luxorColumn();
        farm_->clearRequests(kReads);
        reads.chains = co_await miner->GetChains();
        reads.requests = farm_->apiRequests(kReads);
        reads.firmware = co_await miner->GetFirmwareVersion();
        reads.model = co_await miner->GetDeviceType();
        reads.mac = co_await miner->GetMacAddress();
        reads.uptime = co_await miner->GetUptime();
        reads.fans = co_await miner->GetFans();
        reads.network = co_await miner->GetNetworkStats();
        reads.profiles = co_await miner->GetProfileOverclocking();
        auto led = co_await miner->GetLedInfo();
        reads.led = led.value_or(true);
        auto cooling = co_await miner->GetCooling();
        reads.cooling = cooling.value_or(true);
        auto password = co_await miner->CheckPassword();
        reads.password = password.value_or(false);
        ControlRequest change{.Action = "change_password", .Config = {{"new", "x"}}};
        auto changed = co_await miner->ChangePassword(std::move(change));
        reads.passwordChange = changed ? std::string("ok") : changed.error().message;
        co_return reads;
    }());

    EXPECT_TRUE(r.luxosTable);
    EXPECT_EQ(r.firmware, "LUXminer.2025.4.8.220305-57b389c7");
    EXPECT_EQ(r.model, "Antminer S19k Pro");
    EXPECT_EQ(r.mac, served["mac"]);
    EXPECT_EQ(r.uptime, "57m 33s");
    EXPECT_EQ(r.fans, (std::vector<std::int64_t>{1920, 1920, 2340, 2340}));
    EXPECT_EQ(r.network, (interfaces::NetworkConfig{.Hostname = served["hostname"],
                                                    .DHCP = true,
                                                    .Ipaddress = kReads,
                                                    .Netmask = "255.255.255.0"}));
    EXPECT_FALSE(r.led);
    EXPECT_FALSE(r.cooling);
    EXPECT_TRUE(r.password);
    EXPECT_EQ(r.passwordChange, "luxorChangePassword not implemented for this device type");
    ASSERT_TRUE(r.profiles);
    EXPECT_TRUE(r.profiles->starts_with(
        R"({"luxor":{"profile_data":{"PROFILES":[{"CanRestore":true,"Frequency":190,)"));

    // Three boards; the recorded 1051 W shared out; 11.88 V in hundredths.
    ASSERT_TRUE(r.chains) << r.chains.error().message;
    const auto watts = static_cast<float>(1051.0 / 3);
    EXPECT_EQ(*r.chains, (std::vector<interfaces::Chain>{
                             {0, 18910.28f, 1188, 300, watts, 0, 47, 47},
                             {1, 18939.95f, 1188, 300, watts, 0, 47, 47},
                             {2, 19067.67f, 1188, 300, watts, 0, 47, 47},
                         }));
    EXPECT_EQ(r.requests,
              (std::vector<std::string>{R"({"command":"stats"})", R"({"command":"power"})",
                                        sent("voltageget", "0"), sent("voltageget", "1"),
                                        sent("voltageget", "2")}));
}

TEST_F(LuxosDriver, VoltagesAreAskedByBoardAndAFailedReadKeepsTheBoard) {
    // Board 1 of three is missing from "stats": the board after it is still board 2.
    auto stats = Json::parse(testing_support::readFile(
        std::filesystem::path(VETRA_SHARED_FIXTURES) / "luxos" / "s19kpro_2025.4.8_stats.json"));
    stats["STATS"][1]["chain_rate2"] = "0";
    farm_->patch(kLogs, {{"replies", {{"api:stats", stats.dump()}}}});
    struct Read {
        std::vector<std::string> voltageRequests;
        common::Result<std::vector<interfaces::Chain>> chains;
    };
    const auto voltageRequests = [&] {
        std::vector<std::string> asked;
        for (const auto& raw : farm_->apiRequests(kLogs)) {
            if (raw.find("voltageget") != std::string::npos) {
                asked.push_back(raw);
            }
        }
        return asked;
    };
    const auto reads = testing_support::runCoroutine([&]() -> asio::awaitable<std::vector<Read>> {
        auto miner = co_await cgminer::NewCGMiner(kLogs, 4028, "root", "root", 5s, 5s);
        std::vector<Read> done;
        for (const Json& fault : {Json(nullptr), Json("close")}) {
            farm_->patch(kLogs, {{"commandFaults", {{"voltageget", fault}}}});
            farm_->clearRequests(kLogs);
            auto chains = co_await miner->GetChains();
            done.push_back({voltageRequests(), std::move(chains)});
        }
        co_return done;
    }());
    farm_->patch(kLogs, {{"replies", nullptr}, {"commandFaults", {{"voltageget", nullptr}}}});

    const auto watts = static_cast<float>(1051.0 / 2);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].voltageRequests,
              (std::vector<std::string>{sent("voltageget", "0"), sent("voltageget", "2")}));
    EXPECT_EQ(reads[0].chains, (std::vector<interfaces::Chain>{
                                   {0, 18910.28f, 1188, 300, watts, 0, 47, 47},
                                   {1, 19067.67f, 1188, 300, watts, 0, 47, 47},
                               }));
    // Every voltage read fails (the miner closes without a reply): the boards stay, at 0 V.
    EXPECT_EQ(reads[1].voltageRequests, reads[0].voltageRequests);
    EXPECT_EQ(reads[1].chains, (std::vector<interfaces::Chain>{
                                   {0, 18910.28f, 0, 300, watts, 0, 47, 47},
                                   {1, 19067.67f, 0, 300, watts, 0, 47, 47},
                               }));
}

TEST_F(LuxosDriver, LogsAreTheLastThirtyLinesAndCachedForTheirLifetime) {
    farm_->patch(kLogs, {{"log", hundredLines()}});
    std::string lines71to100;
    for (int n = 71; n <= 100; ++n) {
        lines71to100 += "line " + std::to_string(n) + "\n";
    }
    struct Outcome {
        std::vector<std::string> logs;
        std::vector<int> downloads;  // web requests made so far, after each read
    };
    const auto o = testing_support::runCoroutine([&]() -> asio::awaitable<Outcome> {
        auto miner = co_await cgminer::NewCGMiner(kLogs, 4028, "root", "root", 5s, 1s);
        farm_->clearRequests(kLogs);
        Outcome outcome;
        const auto note = [&](const common::Result<std::string>& log) {
            outcome.logs.push_back(log ? *log : log.error().message);
            outcome.downloads.push_back(farm_->webRequests(kLogs));
        };
        note(co_await miner->GetKernelLog());
        note(co_await miner->GetSystemLog());  // within the lifetime: from the cache
        auto timer = asio::steady_timer(co_await asio::this_coro::executor, 1100ms);
        co_await timer.async_wait(asio::use_awaitable);
        note(co_await miner->GetSystemLog());  // expired: fetched again

        // An error page is an error, and it is not kept: the next read asks again.
        farm_->patch(kLogs, {{"fault", "logs404"}});
        timer.expires_after(1100ms);
        co_await timer.async_wait(asio::use_awaitable);
        note(co_await miner->GetKernelLog());
        note(co_await miner->GetSystemLog());
        farm_->patch(kLogs, {{"fault", nullptr}});
        note(co_await miner->GetSystemLog());
        co_return outcome;
    }());
    const auto page = std::string("luxorDownloadLogs error: http://") + kLogs +
                      ":8080/log/download?file=current/luxminer.log answered status 404";
    EXPECT_EQ(o.logs,
              (std::vector<std::string>{lines71to100, lines71to100, lines71to100,
                                        "luxorGetKernelLog error on luxorDownloadLogs " + page,
                                        page, lines71to100}));
    EXPECT_EQ(o.downloads, (std::vector<int>{1, 1, 2, 3, 4, 5}));
}

TEST_F(LuxosDriver, EachCommandRunsInALoginOfItsOwn) {
    using Command = interfaces::StatusTask (Cgminer::*)();
    const struct {
        const char* name;
        Command command;
        std::vector<std::string> requests;
        const char* member;  // what the miner shows afterwards
        Json value;
        bool ledStatus;
    } cases[] = {
        {"LedOn", &Cgminer::LedOn, inLogin("ledset", "S,red,on"), "/led/red", "on", true},
        {"LedOff", &Cgminer::LedOff, inLogin("ledset", "S,red,off"), "/led/red", "off", false},
        {"ToggleLed", &Cgminer::ToggleLed, inLogin("ledset", "S,red,blink"), "/led/red", "blink",
         true},
        {"StopMining", &Cgminer::StopMining, inLogin("curtail", "S,sleep"), "/curtailed", true,
         true},
        {"StartMining", &Cgminer::StartMining, inLogin("curtail", "S,wakeup"), "/curtailed", false,
         true},
        {"RebootMiner", &Cgminer::RebootMiner, inLogin("resetminer", "S"), "/miningRestarts", 1,
         true},
        // The reboot ends the login, so its logoff is refused; that changes nothing.
        {"RebootDevice", &Cgminer::RebootDevice, inLogin("rebootdevice", "S"), "/reboots", 1,
         false},
    };
    testing_support::runCoroutine([&]() -> asio::awaitable<void> {
        auto miner = co_await cgminer::NewCGMiner(kCommands, 4028, "root", "root", 5s, 5s);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto done = co_await step(kCommands, [&] { return ((*miner).*c.command)(); });
            EXPECT_EQ(done, (Step{"ok", c.requests}));
            EXPECT_EQ(farm_->state(kCommands).at(Json::json_pointer(c.member)), c.value);
            if (std::string(c.name) != "RebootDevice") {
                EXPECT_EQ(miner->ledStatus(), c.ledStatus);
            }
        }
    }());
}

TEST_F(LuxosDriver, OpenLoginsFailedExchangesAndRefusals) {
    std::vector<Step> steps;
    std::vector<bool> leds;
    testing_support::runCoroutine([&]() -> asio::awaitable<void> {
        auto miner = co_await cgminer::NewCGMiner(kFailures, 4028, "root", "root", 1s, 1s);
        const auto record = [&](Step done) {
            steps.push_back(std::move(done));
            leds.push_back(miner->ledStatus());
        };
        // Another login is open: "logon" answers without a session, "kill" ends it.
        farm_->patch(kFailures, {{"session", {{"id", "Other123"}}}});
        record(co_await step(kFailures, [&] { return miner->LedOn(); }));

        // The miner closes without answering: no logoff, the LED flag stays, the login stays
        // open and the next command clears it.
        farm_->patch(kFailures, {{"commandFaults", {{"ledset", "close"}}}});
        record(co_await step(kFailures, [&] { return miner->LedOff(); }));
        farm_->patch(kFailures, {{"commandFaults", {{"ledset", nullptr}}}});
        record(co_await step(kFailures, [&] { return miner->LedOff(); }));

        // The miner refuses the command: a failure with its reason, after a logoff.
        farm_->patch(kFailures,
                     {{"commandFaults", {{"ledset", {{"status", "E"}, {"msg", "LED busy"}}}}}});
        record(co_await step(kFailures, [&] { return miner->ToggleLed(); }));
        farm_->patch(kFailures, {{"commandFaults", {{"ledset", nullptr}}}});

        // A logon answered with an empty SessionID is no login: nothing is sent with it.
        const Json noSession{{"SESSION", {{{"SessionID", ""}}}}, {"id", 1}};
        farm_->patch(kFailures, {{"replies", {{"api:logon", noSession.dump()}}}});
        record(co_await step(kFailures, [&] { return miner->LedOn(); }));
        farm_->patch(kFailures, {{"replies", nullptr}});

        // A command never answered ends at the request time-out.
        farm_->patch(kFailures, {{"commandFaults", {{"curtail", "hang"}}}});
        record(co_await step(kFailures, [&] { return miner->StopMining(); }));
        farm_->patch(kFailures, {{"commandFaults", {{"curtail", nullptr}}}});
    }());
    ASSERT_EQ(steps.size(), 6u);
    const auto prefix = std::string("luxorWritableCommand error on sendReadCGminerCommand");
    EXPECT_EQ(steps[0], (Step{"ok", {kLogon, kKill, kLogon, sent("ledset", "S,red,on"), kLogoff}}));
    EXPECT_TRUE(steps[1].outcome.starts_with(prefix + "ledset failed to decode response: "))
        << steps[1].outcome;
    EXPECT_EQ(steps[1].requests, (std::vector<std::string>{kLogon, sent("ledset", "S,red,off")}));
    EXPECT_EQ(steps[2],
              (Step{"ok", {kLogon, kKill, kLogon, sent("ledset", "S,red,off"), kLogoff}}));
    EXPECT_EQ(steps[3], (Step{prefix + "ledset LED busy", inLogin("ledset", "S,red,blink")}));
    EXPECT_EQ(steps[4],
              (Step{"luxorWritableCommand error on logon problem find sessionID", {kLogon}}));
    EXPECT_TRUE(steps[5].outcome.starts_with(prefix + "curtail failed to read response: "))
        << steps[5].outcome;
    EXPECT_EQ(leds, (std::vector<bool>{true, true, false, false, false, false}));
}

TEST_F(LuxosDriver, TwoCommandsAtOnceTakeTurns) {
    std::vector<std::string> outcomes;
    testing_support::runCoroutine(
        [&]() -> asio::awaitable<void> {
            auto miner = co_await cgminer::NewCGMiner(kTurns, 4028, "root", "root", 5s, 5s);
            farm_->clearRequests(kTurns);
            auto [led, sleep] = co_await (miner->LedOn() && miner->StopMining());
            outcomes = {led ? "ok" : led.error().message, sleep ? "ok" : sleep.error().message};
        }(),
        2);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "ok"}));
    const auto requests = farm_->apiRequests(kTurns);
    ASSERT_EQ(requests.size(), 6u);
    // Two whole logins one after the other: no "kill" ended either of them.
    const auto first = withSessionAsS({requests.begin(), requests.begin() + 3});
    const auto second = withSessionAsS({requests.begin() + 3, requests.end()});
    std::set<std::string> commands;
    for (const auto& login : {first, second}) {
        EXPECT_EQ(login[0], kLogon);
        EXPECT_EQ(login[2], kLogoff);
        commands.insert(login[1]);
    }
    EXPECT_EQ(commands,
              (std::set<std::string>{sent("ledset", "S,red,on"), sent("curtail", "S,sleep")}));
}

}  // namespace
