// Avalon commands against a loopback miner that records every request: the exact "ascset"
// instruction of each command, the exact form bodies, the checks made before anything is sent,
// and the outcome the miner's answer gives.

#include <gtest/gtest.h>

#include "device/cgminer/avalon/avalon.h"
#include "device/cgminer/function_table.h"
#include "unit/device/cgminer/driver_fixture.h"
#include "unit/device/cgminer/loopback_miner.h"

namespace {

using namespace std::chrono_literals;

using cgminer::Cgminer;
using cgminer::Json;
using testing_support::LoopbackMinerApi;
using testing_support::LoopbackMinerWeb;

constexpr auto kHost = "127.0.18.10";

using Operation = std::function<asio::awaitable<std::string>(Cgminer&)>;

std::string outcome(const common::Status& status) {
    return status ? "ok" : status.error().message;
}

Operation command(interfaces::StatusTask (*operation)(Cgminer&)) {
    return [operation](Cgminer& miner) -> asio::awaitable<std::string> {
        auto status = co_await operation(miner);
        co_return outcome(status);
    };
}

Operation change(interfaces::StatusTask (*operation)(Cgminer&, interfaces::ControlRequest),
                 Json config) {
    return [operation, config](Cgminer& miner) -> asio::awaitable<std::string> {
        interfaces::ControlRequest request{.Action = "test", .Config = config};
        auto status = co_await operation(miner, std::move(request));
        co_return outcome(status);
    };
}

// Runs `operation` on a record with the Avalon table, as detection leaves it.
std::string run(const Operation& operation, const std::string& host = kHost) {
    return testing_support::onRecord<std::string>(
        {host}, [&operation](Cgminer& miner) -> asio::awaitable<std::string> {
            miner.setTable(cgminer::avalonColumn());
            cgminer::serialiseApiExchanges(miner);
            auto result = co_await operation(miner);
            co_return result;
        });
}

std::string answerWith(const std::string& msg) {
    return Json{{"STATUS", {{{"STATUS", "S"}, {"Code", 119}, {"Msg", msg}}}}, {"id", 1}}.dump();
}

// The "parameter" of every "ascset" sent, in order.
std::vector<std::string> instructions(const LoopbackMinerApi& api) {
    std::vector<std::string> sent;
    for (const auto& request : api.requests()) {
        const auto parsed = Json::parse(request);
        EXPECT_EQ(parsed.value("command", ""), "ascset") << request;
        sent.push_back(parsed.value("parameter", ""));
    }
    return sent;
}

Json staticNetwork(const std::string& ip) {
    return {{"protocol", "static"},
            {"ip", ip},
            {"mask", "255.255.255.0"},
            {"gateway", "127.0.18.1"},
            {"dnsservers", "8.8.8.8,1.1.1.1"}};
}

Json profile(Json name) {
    return {{"data", {{"profile_name", std::move(name)}}}};
}

TEST(AvalonCommands, EachCommandSendsItsInstructionAndReadsTheAnswer) {
    const std::string setOk = "ASC 0 set OK";
    const std::string powerOff = "ASC 0 set info: Power off hash now ...";
    struct Case {
        std::string name;
        std::string answer;
        Operation operation;
        std::vector<std::string> sent;
        std::string want;
    };
    auto withNetwork = staticNetwork(kHost);
    auto withComma = staticNetwork("127.0.18.11,reboot");
    auto dnsList = staticNetwork(kHost);
    dnsList["dnsservers"] = "8.8.8.8, 1.1.1.1";
    auto dnsInjection = staticNetwork(kHost);
    dnsInjection["dnsservers"] = "8.8.8.8,1.1.1.1\n0,reboot,0";
    auto dnsMissing = staticNetwork(kHost);
    dnsMissing.erase("dnsservers");
    auto emptyMask = staticNetwork(kHost);
    emptyMask["mask"] = "";
    const Case cases[] = {
        {"led on", setOk, command(&cgminer::avalonLedOn), {"0,led,1-1"}, "ok"},
        {"led on refused",
         "ASC 0 set info: LED[0]",
         command(&cgminer::avalonLedOn),
         {"0,led,1-1"},
         "LED not turned on"},
        {"led off", setOk, command(&cgminer::avalonLedOff), {"0,led,1-0"}, "ok"},
        {"led off refused",
         powerOff,
         command(&cgminer::avalonLedOff),
         {"0,led,1-0"},
         "LED not turned off"},
        {"toggle twice",
         setOk,
         [](Cgminer& miner) -> asio::awaitable<std::string> {
             auto first = co_await miner.ToggleLed();
             auto second = co_await miner.ToggleLed();
             co_return outcome(first) + " " + outcome(second);
         },
         {"0,led,1-1", "0,led,1-1"},
         "ok ok"},
        {"stop", powerOff, command(&cgminer::avalonStopMining), {"0,hashpower,0"}, "ok"},
        {"stop refused",
         setOk,
         command(&cgminer::avalonStopMining),
         {"0,hashpower,0"},
         "not Stoped mining"},
        {"reboot, whatever the answer",
         "ASC 0 set failed",
         command(&cgminer::avalonRebootMiner),
         {"0,reboot,0"},
         "ok"},
        {"start mining is a reboot",
         setOk,
         [](Cgminer& miner) -> asio::awaitable<std::string> {
             auto status = co_await miner.StartMining();
             co_return outcome(status);
         },
         {"0,reboot,0"},
         "ok"},
        {"static network, same address",
         setOk,
         change(&cgminer::avalonChangeNetworkConfig, withNetwork),
         {"0,ip,s,127.0.18.10, 255.255.255.0, 127.0.18.1", "0,dns, 8.8.8.8,1.1.1.1"},
         "ok"},
        {"static network, another address",
         setOk,
         change(&cgminer::avalonChangeNetworkConfig, staticNetwork("127.0.18.12")),
         {"0,ip,s,127.0.18.12, 255.255.255.0, 127.0.18.1", "0,dns, 8.8.8.8,1.1.1.1", "0,reboot,0"},
         "ok"},
        {"DNS servers with blanks pass as written",
         setOk,
         change(&cgminer::avalonChangeNetworkConfig, dnsList),
         {"0,ip,s,127.0.18.10, 255.255.255.0, 127.0.18.1", "0,dns, 8.8.8.8, 1.1.1.1"},
         "ok"},
        {"dhcp",
         setOk,
         change(&cgminer::avalonChangeNetworkConfig, {{"protocol", "dhcp"}}),
         {"0,ip,d"},
         "ok"},
        {"unknown protocol",
         setOk,
         change(&cgminer::avalonChangeNetworkConfig, {{"protocol", "ppp"}}),
         {},
         "avalonChangeNetworkConfig error: invalid protocol"},
        {"no config",
         setOk,
         change(&cgminer::avalonChangeNetworkConfig, nullptr),
         {},
         "avalonChangeNetworkConfig error: invalid protocol"},
        {"an address with a comma",
         setOk,
         change(&cgminer::avalonChangeNetworkConfig, withComma),
         {},
         "ip is not a dotted IPv4 address"},
        {"an empty mask",
         setOk,
         change(&cgminer::avalonChangeNetworkConfig, emptyMask),
         {},
         "mask is not a dotted IPv4 address"},
        {"DNS servers with another instruction",
         setOk,
         change(&cgminer::avalonChangeNetworkConfig, dnsInjection),
         {},
         "dnsservers is not a list of dotted IPv4 addresses"},
        {"no DNS servers: nothing is sent",
         setOk,
         change(&cgminer::avalonChangeNetworkConfig, dnsMissing),
         {},
         "dnsservers is not a string"},
        {"normal mode",
         "ASC 0 set info: WORKMODE[0]",
         change(&cgminer::avalonChangeOverclock, profile("normal mode")),
         {"0,workmode,set,0", "0,reboot,0"},
         "ok"},
        {"performance, acknowledged",
         setOk,
         change(&cgminer::avalonChangeOverclock, profile("performance")),
         {"0,workmode,set,1", "0,reboot,0"},
         "ok"},
        {"performance not taken",
         "ASC 0 set info: WORKMODE[0]",
         change(&cgminer::avalonChangeOverclock, profile("performance mode")),
         {"0,workmode,set,1"},
         "the miner did not take work mode 1: ASC 0 set info: WORKMODE[0]"},
        {"a mode refused",
         "ASC 0 set failed: invalid workmode",
         change(&cgminer::avalonChangeOverclock, profile("normal")),
         {"0,workmode,set,0"},
         "the miner did not take work mode 0: ASC 0 set failed: invalid workmode"},
        {"an unknown mode",
         setOk,
         change(&cgminer::avalonChangeOverclock, profile("eco")),
         {},
         "avalonChangeOperatingMode"},
        {"no data",
         setOk,
         change(&cgminer::avalonChangeOverclock, {{"data", "normal"}}),
         {},
         "the data field is missing"},
        {"no profile name",
         setOk,
         change(&cgminer::avalonChangeOverclock, profile(0)),
         {},
         "the profile_name field is missing"},
    };
    for (const auto& c : cases) {
        LoopbackMinerApi api(kHost);
        api.reply("ascset", answerWith(c.answer));
        EXPECT_EQ(run(c.operation), c.want) << c.name;
        EXPECT_EQ(instructions(api), c.sent) << c.name;
    }
}

TEST(AvalonCommands, TheProfileReadNamesTheRunningMode) {
    struct Case {
        std::string answer, want;
    };
    const Case cases[] = {
        {"ASC 0 set info: WORKMODE[0]",
         R"({"avalon":{"profile_data":["normal mode","performance mode"],"currentMode":"normal mode"}})"},
        {"ASC 0 set info: WORKMODE[1]",
         R"({"avalon":{"profile_data":["normal mode","performance mode"],"currentMode":"performance mode"}})"},
        {"ASC 0 set info: WORKMODE[2]",
         R"({"avalon":{"profile_data":["normal mode","performance mode"],"currentMode":"performance mode"}})"},
        {"ASC 0 set info: WORKMODE[01]",
         R"({"avalon":{"profile_data":["normal mode","performance mode"],"currentMode":"performance mode"}})"},
        {"ASC 0 set OK", "WORKMODE not found in the answer"},
        {"ASC 0 set info: WORKMODE[1", "WORKMODE of the answer is never closed"},
    };
    for (const auto& c : cases) {
        LoopbackMinerApi api(kHost);
        api.reply("ascset", answerWith(c.answer));
        const auto got = run([](Cgminer& miner) -> asio::awaitable<std::string> {
            auto profile = co_await miner.GetProfileOverclocking();
            co_return profile ? *profile : profile.error().message;
        });
        EXPECT_EQ(got, c.want) << c.answer;
        EXPECT_EQ(instructions(api), std::vector<std::string>{"0,workmode,get"}) << c.answer;
    }
}

TEST(AvalonCommands, AMinerThatClosesWithoutAnswerTookTheReboot) {
    LoopbackMinerApi api(kHost);
    api.reply("ascset", "");
    EXPECT_EQ(run(command(&cgminer::avalonRebootMiner)), "ok");
    // An LED switch must see its answer.
    EXPECT_EQ(run(command(&cgminer::avalonLedOn)).rfind("failed to decode response: ", 0), 0u);
    EXPECT_EQ(instructions(api), (std::vector<std::string>{"0,reboot,0", "0,led,1-1"}));
}

TEST(AvalonCommands, AFailedRebootFailsAPoolChangeButNotANetworkOrModeChange) {
    LoopbackMinerWeb web(kHost, "root", /*open=*/true);
    web.page("/cgconf.cgi", "<html>saved</html>");
    LoopbackMinerApi api(kHost);
    api.reply("ascset", answerWith("ASC 0 set info: WORKMODE[1]"));
    // A miner that takes every instruction but the reboot: a fault no loopback miner shows.
    const auto failingReboot = [](Operation operation) -> Operation {
        return [operation](Cgminer& miner) -> asio::awaitable<std::string> {
            auto send = miner.sendReadCGminerCommand;
            miner.sendReadCGminerCommand = [send](std::string command, Json parameters) {
                if (parameters.value("parameter", "") == "0,reboot,0") {
                    return [](std::string text) -> interfaces::Task<Json> {
                        co_return common::fail(text);
                    }("failed to dial: dial tcp 127.0.18.10:4028: connect: connection refused");
                }
                return send(std::move(command), std::move(parameters));
            };
            auto result = co_await operation(miner);
            co_return result;
        };
    };
    Json pools = Json::array();
    for (int n = 1; n <= 3; ++n) {
        pools.push_back({{"url", "stratum+tcp://p" + std::to_string(n) + ".example:3333"},
                         {"user", "w"},
                         {"pass", "x"}});
    }
    EXPECT_EQ(run(failingReboot(change(&cgminer::avalonChangeMinerConfig, {{"pools", pools}}))),
              "failed to dial: dial tcp 127.0.18.10:4028: connect: connection refused");
    EXPECT_EQ(web.requests().size(), 1u);
    EXPECT_EQ(run(failingReboot(
                  change(&cgminer::avalonChangeNetworkConfig, staticNetwork("127.0.18.13")))),
              "ok");
    EXPECT_EQ(run(failingReboot(change(&cgminer::avalonChangeOverclock, profile("performance")))),
              "ok");
    EXPECT_EQ(instructions(api),
              (std::vector<std::string>{"0,ip,s,127.0.18.13, 255.255.255.0, 127.0.18.1",
                                        "0,dns, 8.8.8.8,1.1.1.1", "0,workmode,set,1"}));
}

TEST(AvalonForms, BodiesAreFormEncodedAndAnErrorPageFails) {
    LoopbackMinerWeb web(kHost, "root", /*open=*/true);
    web.page("/admin.cgi", "<html>ok</html>");
    web.page("/cgconf.cgi", "<html>saved</html>");
    LoopbackMinerApi api(kHost);
    api.reply("ascset", answerWith("ASC 0 set OK"));

    const auto changed = run([](Cgminer& miner) -> asio::awaitable<std::string> {
        interfaces::ControlRequest request{.Action = "change_password",
                                           .Config = {{"new", "p&q=+%x y"}}};
        auto status = co_await miner.ChangePassword(std::move(request));
        co_return outcome(status) + " " + miner.password();
    });
    EXPECT_EQ(changed, "ok p&q=+%x y");

    Json pools = Json::parse(R"([
        {"url":"stratum+tcp://one.example:3333","user":"farm.w1","pass":"x"},
        {"url":"stratum+ssl://two.example:443","user":"farm w&2","pass":"p=q"},
        {"url":"three.example:25","user":"","pass":""},
        {"url":"four.example:1","user":"w","pass":"x"}])");
    EXPECT_EQ(run(change(&cgminer::avalonChangeMinerConfig, {{"pools", pools}})), "ok");

    const auto requests = web.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].path, "POST /admin.cgi");
    EXPECT_EQ(requests[0].body, "passwd=p%26q%3D%2B%25x+y&confirm=p%26q%3D%2B%25x+y");
    EXPECT_EQ(requests[1].method + " " + requests[1].path, "POST /cgconf.cgi");
    EXPECT_EQ(requests[1].body,
              "pool1=stratum%2Btcp%3A%2F%2Fone.example%3A3333&worker1=farm.w1&passwd1=x"
              "&pool2=stratum%2Bssl%3A%2F%2Ftwo.example%3A443&worker2=farm+w%262&passwd2=p%3Dq"
              "&pool3=three.example%3A25&worker3=&passwd3=");
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_FALSE(request.hasHeader("Authorization"));
    }
    EXPECT_EQ(instructions(api), std::vector<std::string>{"0,reboot,0"});

    // Checked before anything is sent.
    EXPECT_EQ(run(change(&cgminer::avalonChangePassword, {{"new", 5}})), "new is not a string");
    EXPECT_EQ(run(change(&cgminer::avalonChangeMinerConfig, {{"pools", Json::array()}})),
              "avalonChangeMinerConfig error: pools must be a list of at least 3 pools");
    EXPECT_EQ(web.requests().size(), 2u);

    web.page("/admin.cgi", "<html>error</html>", 500);
    const auto refused = run([](Cgminer& miner) -> asio::awaitable<std::string> {
        interfaces::ControlRequest request{.Action = "change_password",
                                           .Config = {{"new", "other"}}};
        auto status = co_await miner.ChangePassword(std::move(request));
        co_return outcome(status) + " " + miner.password();
    });
    EXPECT_EQ(refused, "POST /admin.cgi answered HTTP 500 root");
}

}  // namespace
