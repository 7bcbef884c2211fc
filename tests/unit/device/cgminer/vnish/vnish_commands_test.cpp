// VNish commands against simulated miners: each changes what the miner does, writes are judged
// by the HTTP status, saved changes get the restart or reboot they need, and a command whose
// config lacks something sends nothing.

#include <gtest/gtest.h>

#include "device/cgminer/cgminer.h"
#include "unit/device/cgminer/vnish/vnish_farm.h"

namespace {

using cgminer::Cgminer;
using cgminer::Json;
using interfaces::ControlRequest;
using vnish_test::VnishFarm;
using namespace std::chrono_literals;

constexpr auto kControl = "127.0.17.111";   // commands without parameters, tuning
constexpr auto kSettings = "127.0.17.112";  // pools, password
constexpr auto kNetwork = "127.0.17.113";   // DHCP and static changes
constexpr auto kHanging = "127.0.17.114";   // a static change the miner never answers
constexpr auto kMoved = "127.0.17.120";

class VnishCommands : public vnish_test::FarmTest<VnishCommands> {
  public:
    static std::vector<Json> miners() {
        return {{{"address", kControl}, {"model", "Antminer S21 Pro"}},
                {{"address", kSettings}},
                {{"address", kNetwork}, {"hostname", "rig-113"}},
                {{"address", kHanging}, {"hangStaticNetwork", true}}};
    }

  protected:
    static void withMiner(const std::string& address,
                          std::function<asio::awaitable<void>(Cgminer&)> use) {
        vnish_test::withDetectedMiner<void>(address, "admin", std::move(use));
    }

    // The body of the last request to `path` after `since`.
    static Json sentBody(const std::string& address, const std::string& path, long since) {
        Json body;
        for (const auto& entry : farm_->requests(address, since)) {
            if (entry.value("path", "") == path) {
                body = Json::parse(entry.value("body", ""), nullptr, false);
            }
        }
        return body;
    }
};

std::string outcomeOf(const common::Status& status) {
    return status ? "OK" : status.error().message;
}

Json threePools() {
    Json pools = Json::array();
    for (int n = 1; n <= 3; ++n) {
        pools.push_back({{"url", "stratum+tcp://new" + std::to_string(n) + ".example:3333"},
                         {"user", "farm.w" + std::to_string(n)},
                         {"pass", "p" + std::to_string(n)}});
    }
    return pools;
}

TEST_F(VnishCommands, CommandsWithoutParametersChangeTheMiner) {
    using Command = interfaces::StatusTask (Cgminer::*)();
    const struct {
        const char* name;
        Command command;
        const char* member;
        Json want;
    } cases[] = {
        {"stop", &Cgminer::StopMining, "minerState", "stopped"},
        {"start", &Cgminer::StartMining, "minerState", "mining"},
        {"stop again", &Cgminer::StopMining, "minerState", "stopped"},
        {"restart", &Cgminer::RebootMiner, "minerState", "mining"},
        {"led on", &Cgminer::LedOn, "led", true},
        {"led off", &Cgminer::LedOff, "led", false},
        {"toggle", &Cgminer::ToggleLed, "led", true},
        {"reboot", &Cgminer::RebootDevice, "led", false},
    };
    withMiner(kControl, [&](Cgminer& miner) -> asio::awaitable<void> {
        for (const auto& c : cases) {
            auto status = co_await (miner.*c.command)();
            EXPECT_EQ(outcomeOf(status), "OK") << c.name;
            EXPECT_EQ(farm_->state(kControl)[c.member], c.want) << c.name;
        }
        // The LED the miner reports follows the commands.
        auto on = co_await miner.LedOn();
        EXPECT_TRUE(on);
        auto reported = co_await miner.GetLedInfo();
        EXPECT_EQ(reported, true);
    });
    const auto events = farm_->state(kControl)["events"];
    EXPECT_EQ(events.back()["text"], "find miner on");
    EXPECT_EQ(events[events.size() - 2]["text"], "rebooted");
}

TEST_F(VnishCommands, AFirmwareErrorIsTheCommandsError) {
    farm_->patch(
        kControl,
        {{"errors", {{"/api/v1/mining/pause", "miner is busy"}, {"/api/v1/find-miner", ""}}}});
    withMiner(kControl, [&](Cgminer& miner) -> asio::awaitable<void> {
        auto stop = co_await miner.StopMining();
        EXPECT_EQ(outcomeOf(stop), "miner is busy");
        // An empty text says nothing: the status does.
        auto led = co_await miner.LedOn();
        EXPECT_EQ(outcomeOf(led), "vnishPostQuery /api/v1/find-miner: HTTP status 500");
    });
    farm_->patch(kControl, {{"errors", nullptr}});
}

TEST_F(VnishCommands, PoolsAreSavedAndTheMiningProgramRestartedToUseThem) {
    const auto mark = farm_->lastRequest(kSettings);
    ControlRequest request{.Action = "change_miner_config", .Config = {{"pools", threePools()}}};
    request.Config["pools"].push_back({{"url", "ignored"}, {"user", "u"}, {"pass", "p"}});
    std::vector<std::string> urls;
    withMiner(kSettings, [&](Cgminer& miner) -> asio::awaitable<void> {
        auto requestStatus = co_await miner.ChangeMinerConfig(request);
        EXPECT_EQ(outcomeOf(requestStatus), "OK");
        auto pools = co_await miner.Pools();
        for (const auto& pool : pools.value_or(std::vector<interfaces::Pool>{})) {
            urls.push_back(pool.URL);
        }
    });
    EXPECT_EQ(
        sentBody(kSettings, "/api/v1/settings", mark).dump(),
        R"({"miner":{"pools":[)"
        R"({"order":0,"pass":"p1","url":"stratum+tcp://new1.example:3333","user":"farm.w1"},)"
        R"({"order":1,"pass":"p2","url":"stratum+tcp://new2.example:3333","user":"farm.w2"},)"
        R"({"order":2,"pass":"p3","url":"stratum+tcp://new3.example:3333","user":"farm.w3"}]}})");
    EXPECT_EQ(farm_->routes(kSettings, mark),
              (std::vector<std::string>{
                  "GET /api/v1/info 200", "POST /api/v1/unlock 200", "POST /api/v1/settings 200",
                  "POST /api/v1/mining/restart 200", "GET /api/v1/summary 200"}));
    EXPECT_EQ(urls, (std::vector<std::string>{"stratum+tcp://new1.example:3333",
                                              "stratum+tcp://new2.example:3333",
                                              "stratum+tcp://new3.example:3333", "DevFee"}));
    EXPECT_EQ(farm_->state(kSettings)["restartRequired"], false);
}

TEST_F(VnishCommands, ARestartThatFailsLeavesTheChangePendingAndSaysSo) {
    farm_->patch(kSettings, {{"errors", {{"/api/v1/mining/restart", "restart refused"}}}});
    ControlRequest request{.Action = "change_miner_config", .Config = {{"pools", threePools()}}};
    withMiner(kSettings, [&](Cgminer& miner) -> asio::awaitable<void> {
        auto requestStatus = co_await miner.ChangeMinerConfig(request);
        EXPECT_EQ(outcomeOf(requestStatus),
                  "vnishChangeMinerConfig error: the change is saved but waits for a restart of "
                  "the mining program: restart refused");
    });
    farm_->patch(kSettings, {{"errors", nullptr}});
    EXPECT_EQ(farm_->state(kSettings)["restartRequired"], true);
}

TEST_F(VnishCommands, APasswordChangeMovesTheRecordAndTheMinerTogether) {
    withMiner(kSettings, [&](Cgminer& miner) -> asio::awaitable<void> {
        const auto mark = farm_->lastRequest(kSettings);
        ControlRequest wrong{.Action = "change_password",
                             .Config = {{"current", "not-it"}, {"new", "n3w"}}};
        auto wrongStatus = co_await miner.ChangePassword(wrong);
        EXPECT_EQ(outcomeOf(wrongStatus), "wrong current password");
        EXPECT_EQ(miner.password(), "admin");

        ControlRequest change{.Action = "change_password",
                              .Config = {{"current", "admin"}, {"new", "n3w \"quoted\""}}};
        auto changeStatus = co_await miner.ChangePassword(change);
        EXPECT_EQ(outcomeOf(changeStatus), "OK");
        EXPECT_EQ(miner.password(), "n3w \"quoted\"");
        EXPECT_EQ(farm_->state(kSettings)["password"], "n3w \"quoted\"");
        auto check = co_await miner.CheckPassword();
        EXPECT_EQ(check, true);
        EXPECT_EQ(sentBody(kSettings, "/api/v1/settings", mark),
                  (Json{{"password", {{"current", "admin"}, {"pw", "n3w \"quoted\""}}}}));
    });
    farm_->patch(kSettings, {{"password", "admin"}});
}

TEST_F(VnishCommands, NetworkChangesKeepTheHostNameAndRebootToApply) {
    const auto mark = farm_->lastRequest(kNetwork);
    const Json dhcp{{"protocol", "dhcp"},
                    {"ip", "10.0.0.9"},
                    {"mask", "255.255.255.0"},
                    {"gateway", "10.0.0.1"},
                    {"dnsservers", "10.0.0.1,8.8.8.8"}};
    withMiner(kNetwork, [&](Cgminer& miner) -> asio::awaitable<void> {
        ControlRequest request{.Action = "change_network_config", .Config = dhcp};
        auto requestStatus = co_await miner.ChangeNetworkConfig(request);
        EXPECT_EQ(outcomeOf(requestStatus), "OK");
    });
    EXPECT_EQ(sentBody(kNetwork, "/api/v1/settings", mark).dump(),
              R"({"network":{"dhcp":true,"dnsservers":["10.0.0.1","8.8.8.8"],)"
              R"("enable_network_check":true,"gateway":"10.0.0.1","hostname":"rig-113",)"
              R"("ipaddress":"10.0.0.9","netmask":"255.255.255.0"}})");
    EXPECT_EQ(farm_->routes(kNetwork, mark).back(), "POST /api/v1/system/reboot 200");
    EXPECT_EQ(farm_->state(kNetwork)["network"]["dhcp"], true);

    auto staticChange = dhcp;
    staticChange["protocol"] = "static";
    staticChange["ip"] = kMoved;
    withMiner(kNetwork, [&](Cgminer& miner) -> asio::awaitable<void> {
        ControlRequest request{.Action = "change_network_config", .Config = staticChange};
        auto requestStatus = co_await miner.ChangeNetworkConfig(request);
        EXPECT_EQ(outcomeOf(requestStatus), "OK");
    });
    const auto moved = farm_->state(kMoved);
    EXPECT_EQ(moved["network"]["hostname"], "rig-113");
    EXPECT_EQ(moved["network"]["dnsservers"], (Json{"10.0.0.1", "8.8.8.8"}));
    farm_->control("POST", std::string("/miners/") + kMoved + "/move", {{"address", kNetwork}});
}

TEST_F(VnishCommands, AStaticChangeTheMinerNeverAnswersCountsAsDoneAfterTwoSeconds) {
    const Json change{{"protocol", "static"},
                      {"ip", "127.0.17.121"},
                      {"mask", "255.0.0.0"},
                      {"gateway", "127.0.0.1"},
                      {"dnsservers", "127.0.0.1"}};
    withMiner(kHanging, [&](Cgminer& miner) -> asio::awaitable<void> {
        const auto started = std::chrono::steady_clock::now();
        ControlRequest request{.Action = "change_network_config", .Config = change};
        auto requestStatus = co_await miner.ChangeNetworkConfig(request);
        EXPECT_EQ(outcomeOf(requestStatus), "OK");
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_GE(waited, 1900ms);
        EXPECT_LT(waited, 4s);
    });
    EXPECT_EQ(farm_->state("127.0.17.121")["network"]["ipaddress"], "127.0.17.121");

    // A failure within the two seconds is the command's failure.
    farm_->patch("127.0.17.121", {{"errors", {{"POST /api/v1/settings", "network is locked"}}}});
    withMiner("127.0.17.121", [&](Cgminer& miner) -> asio::awaitable<void> {
        auto back = change;
        back["ip"] = kHanging;
        ControlRequest request{.Action = "change_network_config", .Config = back};
        auto requestStatus = co_await miner.ChangeNetworkConfig(request);
        EXPECT_EQ(outcomeOf(requestStatus), "network is locked");
    });
    farm_->patch("127.0.17.121", {{"errors", nullptr}});
}

TEST_F(VnishCommands, TuningCommands) {
    withMiner(kControl, [&](Cgminer& miner) -> asio::awaitable<void> {
        auto mark = farm_->lastRequest(kControl);
        ControlRequest preset{
            .Action = "change_overclock",
            .Config = {{"command", "set_profile"}, {"data", {{"profile_name", "3000"}}}}};
        auto presetStatus = co_await miner.ChangeOverclock(preset);
        EXPECT_EQ(outcomeOf(presetStatus), "OK");
        EXPECT_EQ(farm_->state(kControl)["running"]["overclock"]["preset"], "3000");
        EXPECT_EQ(farm_->routes(kControl, mark),
                  (std::vector<std::string>{"POST /api/v1/settings 200",
                                            "POST /api/v1/mining/restart 200"}));

        mark = farm_->lastRequest(kControl);
        ControlRequest fixed{.Action = "change_overclock",
                             .Config = {{"command", "set_new_profile"},
                                        {"data", {{"frequency", 650.7}, {"voltage", 1350}}}}};
        auto fixedStatus = co_await miner.ChangeOverclock(fixed);
        EXPECT_EQ(outcomeOf(fixedStatus), "OK");
        EXPECT_EQ(
            sentBody(kControl, "/api/v1/settings", mark).dump(),
            R"({"miner":{"overclock":{"globals":{"freq":650,"volt":1350},"preset":"disabled"}}})");
        // The firmware asked for a restart before the new values apply.
        EXPECT_EQ(farm_->state(kControl)["running"]["overclock"]["globals"],
                  (Json{{"freq", 650}, {"volt", 1350}}));

        auto report = co_await miner.GetProfileOverclocking();
        EXPECT_TRUE(report &&
                    report->starts_with(
                        R"({"vnish":{"profile_data":[{"modded_psu_required":false,"name":"2440")"))
            << report.value_or(report.error().message);

        // reset_settings reboots, then restarts, and counts as done even when both fail.
        farm_->patch(kControl, {{"errors", {{"*", "not now"}}}});
        mark = farm_->lastRequest(kControl);
        ControlRequest reset{.Action = "change_overclock",
                             .Config = {{"command", "reset_settings"}}};
        auto resetStatus = co_await miner.ChangeOverclock(reset);
        EXPECT_EQ(outcomeOf(resetStatus), "OK");
        EXPECT_EQ(farm_->routes(kControl, mark),
                  (std::vector<std::string>{"POST /api/v1/system/reboot 500",
                                            "POST /api/v1/mining/restart 500"}));
        farm_->patch(kControl, {{"errors", nullptr}});
    });
}

TEST_F(VnishCommands, ACommandLackingWhatItNeedsSendsNothing) {
    const Json network{{"protocol", "dhcp"},
                       {"ip", "10.0.0.9"},
                       {"mask", "255.255.255.0"},
                       {"gateway", "10.0.0.1"},
                       {"dnsservers", "10.0.0.1"}};
    const auto without = [&](const char* member) {
        auto config = network;
        config.erase(member);
        return config;
    };
    const auto with = [&](const char* member, const char* value) {
        auto config = network;
        config[member] = value;
        return config;
    };
    auto pools = threePools();
    pools[1].erase("pass");
    auto nullPass = threePools();
    nullPass[2]["pass"] = nullptr;
    const struct {
        ControlRequest request;
        const char* want;
    } cases[] = {
        {{"change_miner_config", {{"pools", pools}}},
         "vnishChangeMinerConfig error: pools[1].pass not found or not a string"},
        {{"change_miner_config", {{"pools", nullPass}}},
         "vnishChangeMinerConfig error: pools[2].pass not found or not a string"},
        {{"change_miner_config", {{"pools", Json::array({threePools()[0]})}}},
         "vnishChangeMinerConfig error: pools must be a list of at least 3 pools"},
        {{"change_miner_config", nullptr},
         "vnishChangeMinerConfig error: pools must be a list of at least 3 pools"},
        {{"change_password", {{"new", "x"}}},
         "vnishChangePassword error: current not found or not a string"},
        {{"change_password", {{"current", "admin"}, {"new", 5}}},
         "vnishChangePassword error: new not found or not a string"},
        {{"change_network_config", without("ip")}, "invalid or empty IP address"},
        {{"change_network_config", without("mask")}, "invalid or empty netmask"},
        {{"change_network_config", without("gateway")}, "invalid or empty gateway"},
        {{"change_network_config", without("dnsservers")}, "invalid or empty DNS servers"},
        {{"change_network_config", without("protocol")},
         "vnishChangeNetworkConfig error: invalid protocol"},
        {{"change_network_config", with("ip", "attacker.example\n[ERROR] forged")},
         "ip is not a dotted IPv4 address"},
        {{"change_network_config", with("mask", "255.255.255.0;reboot")},
         "mask is not a dotted IPv4 address"},
        {{"change_network_config", with("dnsservers", "10.0.0.1,dns.example")},
         "dnsservers is not a list of dotted IPv4 addresses"},
        {{"change_overclock", {{"data", {}}}}, "the command field is missing"},
        {{"change_overclock", {{"command", "set_profile"}}}, "the data field is missing"},
        {{"change_overclock", {{"command", "set_profile"}, {"data", {{"name", "x"}}}}},
         "the profile_name field is missing"},
        {{"change_overclock", {{"command", "set_new_profile"}, {"data", {{"voltage", 1}}}}},
         "the frequency field is missing"},
        {{"change_overclock",
          {{"command", "set_new_profile"}, {"data", {{"frequency", 1}, {"voltage", "1"}}}}},
         "the voltage field is missing"},
        {{"change_overclock", {{"command", "overdrive"}}}, "vnishChangeOverclock"},
    };
    withMiner(kSettings, [&](Cgminer& miner) -> asio::awaitable<void> {
        const auto mark = farm_->lastRequest(kSettings);
        for (const auto& c : cases) {
            const auto& action = c.request.Action;
            common::Status status;
            if (action == "change_miner_config") {
                status = co_await miner.ChangeMinerConfig(c.request);
            } else if (action == "change_password") {
                status = co_await miner.ChangePassword(c.request);
            } else if (action == "change_network_config") {
                status = co_await miner.ChangeNetworkConfig(c.request);
            } else {
                status = co_await miner.ChangeOverclock(c.request);
            }
            EXPECT_EQ(outcomeOf(status), c.want) << c.request.Config.dump();
        }
        EXPECT_EQ(farm_->routes(kSettings, mark), std::vector<std::string>{});
    });
}

}  // namespace
