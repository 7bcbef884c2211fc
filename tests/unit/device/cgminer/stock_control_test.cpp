// Stock Antminer writes against a loopback web interface on port 80 that records every request:
// the exact bodies, the checks made before anything is sent, and the outcomes of failed
// exchanges.

#include <gtest/gtest.h>

#include <thread>

#include "device/cgminer/stock/stock.h"
#include "unit/device/cgminer/driver_fixture.h"
#include "unit/device/cgminer/loopback_miner.h"
#include "unit/platform/http/silent_listener.h"

namespace {

using namespace std::chrono_literals;

using cgminer::Cgminer;
using cgminer::Json;
using testing_support::LoopbackMinerWeb;
using testing_support::onRecord;

using Operation = std::function<interfaces::StatusTask(Cgminer&)>;

// Wraps an operation that takes nothing but the miner, so that it fits in the same case tables as
// those made by change().
Operation command(interfaces::StatusTask (*operation)(Cgminer&)) {
    return [operation](Cgminer& miner) { return operation(miner); };
}

// The configuration is held by value and a new request is built from it on each call, so one
// Operation can be run repeatedly. The action is always "test": the commands tested here are
// chosen by the "command" member inside the configuration.
Operation change(interfaces::StatusTask (*operation)(Cgminer&, interfaces::ControlRequest),
                 Json config) {
    return [operation, config](Cgminer& miner) {
        return operation(miner, interfaces::ControlRequest{.Action = "test", .Config = config});
    };
}

// Folds success and failure into one string, so a case table needs a single expected value for
// both.
std::string outcome(const common::Status& status) {
    return status ? "ok" : status.error().message;
}

// Runs one operation on a miner record made for this call and returns its outcome. The operation
// is captured by reference, which holds because onRecord returns the finished string. `limit` is
// the time allowed to the record's requests; tests with slow or silent servers shorten it.
std::string run(const std::string& host, const Operation& operation,
                std::chrono::nanoseconds limit = 2s) {
    return onRecord<std::string>(
        {host},
        [&operation](Cgminer& miner) -> asio::awaitable<std::string> {
            auto status = co_await operation(miner);
            co_return outcome(status);
        },
        limit);
}

// The authorised requests after `from`, as "METHOD path body".
std::vector<std::string> sent(const LoopbackMinerWeb& web, std::size_t from = 0) {
    // Pass the request count taken before an operation as `from` to see just what that operation
    // sent. Requests without the header are recorded by the server as well, but skipped here, so
    // an unauthenticated first try does not show up as an extra line. A request without a body
    // leaves a space at the end of its line, and the expected texts carry that space.
    std::vector<std::string> lines;
    const auto requests = web.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
        if (requests[i].hasHeader("Authorization")) {
            lines.push_back(requests[i].method + " " + requests[i].path + " " + requests[i].body);
        }
    }
    return lines;
}

// The configuration the loopback miner reports. Start and stop copy its pools, including the blank
// third one, into what they send. The older autotune commands copy the profile, the six
// "user-profile" values or the voltage limit flag. Those values are strings, as the commands
// expect, while "miner-mode" is a number.
constexpr auto kMinerConf = R"({
"pools" : [
{"url" : "stratum+tcp://a.example:3333", "user" : "w1", "pass" : "x"},
{"url" : "stratum+tcp://b.example:443", "user" : "w1", "pass" : "x"},
{"url" : "", "user" : "", "pass" : ""}
]
,
"api-listen" : true,
"bitmain-freq" : "525",
"miner-mode" : 0,
"bitmain-autotune-profile" : "normal",
"user-profile-min-freq" : "425",
"user-profile-max-freq" : "575",
"user-profile-min-volt" : "1240",
"user-profile-max-volt" : "1420",
"user-profile-volt-step" : "10",
"user-profile-max-rounds" : "3",
"tuner-ignore-min-volt-limit" : "false"
})";

// The pools of kMinerConf as they must appear in a request: compact and with the keys of each pool
// in alphabetical order.
constexpr auto kConfPools =
    R"([{"pass":"x","url":"stratum+tcp://a.example:3333","user":"w1"},)"
    R"({"pass":"x","url":"stratum+tcp://b.example:443","user":"w1"},{"pass":"","url":"","user":""}])";

Json fourPools() {
    return Json::parse(R"({"pools":[
        {"url":"stratum+tcp://one.example:3333","user":"farm.w1","pass":"x"},
        {"url":"stratum+ssl://two.example:443","user":"farm.w1","pass":"p\"q"},
        {"url":"pool/stratum+tcp://three.example:25","user":"farm.w1","pass":"x"},
        {"url":"stratum+tcp://four.example:1","user":"farm.w1","pass":"x"}]})");
}

// Lacks "min_volt" on purpose. The command then sends the maximum voltage as the minimum as well,
// here 1400 for both. The numbers are strings because the command rejects members of another type.
Json profileData() {
    return Json::parse(R"({"command":"set_new_profile","data":{"min_freq":"400","max_freq":"600",
        "freq_step":"5","max_volt":"1400","volt_step":"10","max_rounds":"3",
        "ideal_hashrate":"95","chip_stable":"90"}})");
}

TEST(FactoryWrites, RequestBodiesAreExact) {
    LoopbackMinerWeb web("127.0.44.2");
    web.page("/cgi-bin/get_miner_conf.cgi", kMinerConf);
    // These pages report success. reboot_bmminer.cgi and stop_bmminer.cgi are not among them,
    // though the older start and stop ask for them first: those commands still have to end in "ok"
    // on the strength of their second request.
    for (const auto* page :
         {"/cgi-bin/set_miner_conf.cgi", "/cgi-bin/reboot.cgi", "/cgi-bin/find_mode.cgi",
          "/cgi-bin/set_network_conf.cgi", "/cgi-bin/set_generate_profiles.cgi",
          "/cgi-bin/delete_autotune_results.cgi", "/cgi-bin/set_miner_conf_custom.cgi",
          "/cgi-bin/reboot_cgminer.cgi", "/cgi-bin/stop_cgminer.cgi"}) {
        web.page(page, R"({"stats":"success","code":"M000","msg":"OK!"})");
    }
    // With the member present the two voltages differ in the request, 1200 and 1400, which shows
    // that the fallback is used just when it is missing.
    auto withMinVolt = profileData();
    withMinVolt["data"]["min_volt"] = "1200";
    const std::string conf = "GET /cgi-bin/get_miner_conf.cgi ";
    struct Case {
        const char* name;
        Operation operation;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"stop",
         command(&cgminer::factoryStopMining),
         {conf, std::string("POST /cgi-bin/set_miner_conf.cgi {\"miner-mode\":1,\"pools\":") +
                    kConfPools + ",\"version\":\"4\"}"}},
        {"start",
         command(&cgminer::factoryStartMining),
         {conf, std::string("POST /cgi-bin/set_miner_conf.cgi {\"miner-mode\":0,\"pools\":") +
                    kConfPools + ",\"version\":\"4\"}"}},
        {"older start",
         command(&cgminer::factoryStartMiningS9),
         {"GET /cgi-bin/reboot_bmminer.cgi ", "GET /cgi-bin/reboot_cgminer.cgi "}},
        {"older stop",
         command(&cgminer::factoryStopMiningS9),
         {"GET /cgi-bin/stop_bmminer.cgi ", "GET /cgi-bin/stop_cgminer.cgi "}},
        {"reboot device", command(&cgminer::factoryRebootDevice), {"GET /cgi-bin/reboot.cgi "}},
        {"reboot miner", command(&cgminer::factoryRebootMiner), {"GET /cgi-bin/reboot.cgi "}},
        {"led", command(&cgminer::factoryLedOff), {"POST /cgi-bin/find_mode.cgi mode=0"}},
        {"toggle twice",
         [](Cgminer& miner) -> interfaces::StatusTask {
             // Both calls use the same miner record, so whatever the first leaves in it is seen by
             // the second. The final check reads the LED state from that record as well.
             auto first = co_await cgminer::factoryToggleLed(miner);
             auto second = co_await cgminer::factoryToggleLed(miner);
             co_return first&& second&& miner.ledStatus() ? common::ok() : common::fail("toggle");
         },
         {"POST /cgi-bin/find_mode.cgi mode=1", "POST /cgi-bin/find_mode.cgi mode=1"}},
        {"pools, three of four",
         change(&cgminer::factoryChangeMinerConfig, fourPools()),
         {R"(POST /cgi-bin/set_miner_conf.cgi {"pools":[)"
          R"({"pass":"x","url":"stratum+tcp://one.example:3333","user":"farm.w1"},)"
          R"({"pass":"p\"q","url":"stratum+ssl://two.example:443","user":"farm.w1"},)"
          R"({"pass":"x","url":"pool/stratum+tcp://three.example:25","user":"farm.w1"}],)"
          R"("version":"4"})"}},
        {"older pools, nine lines",
         change(&cgminer::factoryChangeMinerConfigS9, fourPools()),
         {"POST /cgi-bin/set_miner_conf.cgi one.example:3333\nfarm.w1\nx\n"
          "stratum+ssl://two.example:443\nfarm.w1\np\"q\npool/three.example:25\nfarm.w1\nx"}},
        {"static network",
         change(&cgminer::factoryChangeNetworkConfig, {{"protocol", "static"},
                                                       {"ip", "10.0.0.7"},
                                                       {"mask", "255.255.255.0"},
                                                       {"gateway", "10.0.0.1"},
                                                       {"dnsservers", "8.8.8.8, 1.1.1.1"}}),
         {R"(POST /cgi-bin/set_network_conf.cgi {"ipHost":"Antminer","ipPro":2,)"
          R"("ipAddress":"10.0.0.7","ipSub":"255.255.255.0","ipGateway":"10.0.0.1",)"
          R"("ipDns":"8.8.8.8"})"}},
        {"dhcp network",
         change(&cgminer::factoryChangeNetworkConfig, {{"protocol", "dhcp"}}),
         {R"(POST /cgi-bin/set_network_conf.cgi {"ipHost": "Antminer", "ipPro": 1,)"
          R"("ipAddress": "","ipSub": "","ipGateway": "","ipDns": ""})"}},
        {"set_profile",
         change(&cgminer::factoryChangeOverclock,
                {{"command", "set_profile"}, {"data", {{"profile_name", "98T"}}}}),
         {R"(POST /cgi-bin/set_miner_conf.cgi {"version":"4","x-autotune-profile":"98T"})"}},
        {"set_new_profile without min_volt",
         change(&cgminer::factoryChangeOverclock, profileData()),
         {R"(POST /cgi-bin/set_miner_conf.cgi {"version":"4",)"
          R"("x-custom-profile-chip-stable-trust":"90","x-custom-profile-freq-max":"600",)"
          R"("x-custom-profile-freq-min":"400","x-custom-profile-freq-step":"5",)"
          R"("x-custom-profile-hashrate-ideal-trust":"95","x-custom-profile-rounds-max":"3",)"
          R"("x-custom-profile-volt-max":"1400","x-custom-profile-volt-min":"1400",)"
          R"("x-custom-profile-volt-step":"10"})"}},
        {"set_new_profile with min_volt",
         change(&cgminer::factoryChangeOverclock, withMinVolt),
         {R"(POST /cgi-bin/set_miner_conf.cgi {"version":"4",)"
          R"("x-custom-profile-chip-stable-trust":"90","x-custom-profile-freq-max":"600",)"
          R"("x-custom-profile-freq-min":"400","x-custom-profile-freq-step":"5",)"
          R"("x-custom-profile-hashrate-ideal-trust":"95","x-custom-profile-rounds-max":"3",)"
          R"("x-custom-profile-volt-max":"1400","x-custom-profile-volt-min":"1200",)"
          R"("x-custom-profile-volt-step":"10"})"}},
        {"generated_profiles",
         change(&cgminer::factoryChangeOverclock, {{"command", "generated_profiles"}}),
         {R"(POST /cgi-bin/set_generate_profiles.cgi {"data":"1","version":"4"})"}},
        {"stop_profile_generation",
         change(&cgminer::factoryChangeOverclock, {{"command", "stop_profile_generation"}}),
         {R"(POST /cgi-bin/set_generate_profiles.cgi {"data":"0","version":"4"})"}},
        {"delete_autotune_results",
         change(&cgminer::factoryChangeOverclock, {{"command", "delete_autotune_results"}}),
         {"POST /cgi-bin/delete_autotune_results.cgi {}"}},
        {"older autotune on",
         change(&cgminer::factoryChangeOverclockS17, {{"command", "enable_autotune_on"}}),
         {conf, "POST /cgi-bin/set_miner_conf_custom.cgi normal\n425\n575\n1240\n1420\n10\n3\n"}},
        {"older autotune off",
         change(&cgminer::factoryChangeOverclockS17, {{"command", "enable_autotune_off"}}),
         {conf, "POST /cgi-bin/set_miner_conf_custom.cgi normal\n"}},
        {"older voltage limit",
         change(&cgminer::factoryChangeOverclockS17, {{"command", "ignore_minimum_voltage_limit"}}),
         {conf, "POST /cgi-bin/set_miner_conf_custom.cgi false\n"}},
    };
    for (const auto& c : cases) {
        // One server collects the requests of all cases, so the count before each run marks where
        // its own requests begin.
        const auto before = web.requests().size();
        EXPECT_EQ(run("127.0.44.2", c.operation), "ok") << c.name;
        EXPECT_EQ(sent(web, before), c.want) << c.name;
    }
    // Goes through the full record and not sent(), so requests without credentials are held to the
    // same rule.
    for (const auto& request : web.requests()) {
        EXPECT_FALSE(request.hasHeader("Content-Type")) << request.path;
    }
}

TEST(FactoryWrites, PasswordBodyIsEscapedAndKeepsItsOrderAndTheReplyIsNotPrinted) {
    LoopbackMinerWeb web("127.0.44.3");
    // The message repeats "root", the current password in this test, so a reply that got printed
    // would leave that text in the captured output.
    web.page("/cgi-bin/passwd.cgi", R"({"stats":"success","code":"P000","msg":"OK! root"})");
    // The value a"b\c has both characters that JSON must escape and goes out as a\"b\\c. The
    // expected body runs current, new, confirm; sorted keys would have put "confirmPwd" first.
    const Json config{{"current", "root"}, {"new", R"(a"b\c)"}, {"confirm", R"(a"b\c)"}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(run("127.0.44.3", change(&cgminer::factoryChangePassword, config)), "ok");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(sent(web), (std::vector<std::string>{
                             R"(POST /cgi-bin/passwd.cgi {"curPwd":"root","newPwd":"a\"b\\c",)"
                             R"("confirmPwd":"a\"b\\c"})"}));
}

// Members a command needs fail the command before the miner hears of it.
TEST(FactoryWrites, MissingMembersFailBeforeAnythingIsSent) {
    LoopbackMinerWeb web("127.0.44.4");
    // This configuration has neither pools nor "user-profile" values. It plays no part in the
    // first table, whose commands fail before reading it, and causes the failures in the second.
    web.page("/cgi-bin/get_miner_conf.cgi", R"({"bitmain-autotune-profile":"normal"})");
    auto twoPools = fourPools();
    // Erasing index 2 moves the former fourth pool into its place, so erasing the same index again
    // removes that one and leaves two pools, one short of the minimum.
    twoPools["pools"].erase(2);
    twoPools["pools"].erase(2);
    auto urlNumber = fourPools();
    urlNumber["pools"][1]["url"] = 7;
    auto poolText = fourPools();
    poolText["pools"][2] = "stratum+tcp://x:1";
    auto noMaxVolt = profileData();
    noMaxVolt["data"].erase("max_volt");
    // A complete, valid static configuration. Each failing case changes a single member of a copy,
    // so the error can come from nothing else.
    const Json staticBase{{"protocol", "static"},
                          {"ip", "10.0.0.7"},
                          {"mask", "255.255.255.0"},
                          {"gateway", "10.0.0.1"},
                          {"dnsservers", "8.8.8.8"}};
    const auto staticWith = [&](const char* key, Json value) {
        auto config = staticBase;
        config[key] = std::move(value);
        return config;
    };
    // Takes the value as std::string because one case holds a NUL: "w1\0x" is passed with its
    // length of 4, and would otherwise end after "w1".
    const auto poolWith = [](int index, const char* key, std::string value) {
        auto config = fourPools();
        config["pools"][index][key] = std::move(value);
        return config;
    };
    struct Case {
        Operation operation;
        std::string error;
    };
    // Messages name the exact member, with the pool's index counted from 0. A null configuration
    // behaves like an empty object and fails on the first member looked up. Protocol names are
    // matched exactly, so "STATIC" and "DHCP" are refused, and an address with a trailing space is
    // no address. Line feeds matter in the older pool format because it sends one value per line:
    // a line feed inside a URL would add a line and shift the values after it.
    const Case cases[] = {
        {change(&cgminer::factoryChangePassword, {{"new", "a"}, {"confirm", "a"}}),
         "factoryChangePassword error: current not found or not a string"},
        {change(&cgminer::factoryChangePassword, {{"current", "root"}, {"new", "a"}}),
         "factoryChangePassword error: confirm not found or not a string"},
        {change(&cgminer::factoryChangePassword, nullptr),
         "factoryChangePassword error: current not found or not a string"},
        {change(&cgminer::factoryChangeMinerConfig, twoPools),
         "factoryChangeMinerConfig error: pools must be a list of at least 3 pools"},
        {change(&cgminer::factoryChangeMinerConfig, {{"pools", "none"}}),
         "factoryChangeMinerConfig error: pools must be a list of at least 3 pools"},
        {change(&cgminer::factoryChangeMinerConfig, urlNumber),
         "factoryChangeMinerConfig error: pools[1].url not found or not a string"},
        {change(&cgminer::factoryChangeMinerConfigS9, poolText),
         "factoryChangeMinerConfigS9 error: pools[2] is not an object"},
        {change(&cgminer::factoryChangeNetworkConfig, staticWith("ip", "")),
         "invalid or empty IP address"},
        {change(&cgminer::factoryChangeNetworkConfig, staticWith("mask", 24)),
         "invalid or empty subnet mask"},
        {change(&cgminer::factoryChangeNetworkConfig, staticWith("gateway", nullptr)),
         "invalid or empty gateway"},
        {change(&cgminer::factoryChangeNetworkConfig, staticWith("dnsservers", "")),
         "invalid or empty DNS servers"},
        {change(&cgminer::factoryChangeNetworkConfig, staticWith("protocol", "STATIC")),
         "factoryChangeNetworkConfig error: invalid protocol"},
        // Values the miner would take as they come are refused.
        {change(&cgminer::factoryChangeNetworkConfig,
                staticWith("ip", "attacker.example\n[ERROR] forged")),
         "ip is not a dotted IPv4 address"},
        {change(&cgminer::factoryChangeNetworkConfig, staticWith("gateway", "10.0.0.1 ")),
         "gateway is not a dotted IPv4 address"},
        {change(&cgminer::factoryChangeNetworkConfig,
                staticWith("dnsservers", "8.8.8.8,dns.example")),
         "dnsservers is not a list of dotted IPv4 addresses"},
        {change(&cgminer::factoryChangeMinerConfigS9,
                poolWith(0, "url", "pool.example:3333\nevil")),
         "factoryChangeMinerConfigS9 error: pools[0].url holds a line feed, carriage return or "
         "NUL"},
        {change(&cgminer::factoryChangeMinerConfigS9, poolWith(1, "user", std::string("w1\0x", 4))),
         "factoryChangeMinerConfigS9 error: pools[1].user holds a line feed, carriage return or "
         "NUL"},
        {change(&cgminer::factoryChangeMinerConfigS9, poolWith(2, "pass", "x\r")),
         "factoryChangeMinerConfigS9 error: pools[2].pass holds a line feed, carriage return or "
         "NUL"},
        {change(&cgminer::factoryChangeNetworkConfig, {{"protocol", "DHCP"}}),
         "factoryChangeNetworkConfig error: invalid protocol"},
        {change(&cgminer::factoryChangeNetworkConfig, nullptr),
         "factoryChangeNetworkConfig error: invalid protocol"},
        {change(&cgminer::factoryChangeOverclock, {{"data", Json::object()}}),
         "the command field is missing"},
        {change(&cgminer::factoryChangeOverclock, {{"command", "set_profile"}}),
         "the data field is missing"},
        {change(&cgminer::factoryChangeOverclock,
                {{"command", "set_profile"}, {"data", {{"profile_name", 5}}}}),
         "factoryChangeOverclock error: data.profile_name not found or not a string"},
        {change(&cgminer::factoryChangeOverclock, noMaxVolt),
         "factoryChangeOverclock error: data.max_volt not found or not a string"},
        {change(&cgminer::factoryChangeOverclock, {{"command", "enable_autotune_on"}}),
         "factoryChangeOverclock"},
        {change(&cgminer::factoryChangeOverclockS17, {{"command", 1}}),
         "the command field is missing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run("127.0.44.4", c.operation), c.error);
    }
    // Must stay ahead of the next loop, whose commands do send requests. It looks at the full
    // record, so not even a request without credentials may have gone out.
    EXPECT_TRUE(web.requests().empty());

    // These two read the miner's configuration first and stop there.
    const Case afterRead[] = {
        {command(&cgminer::factoryStartMining), "pools not found or empty"},
        {command(&cgminer::factoryStopMining), "pools not found or empty"},
        {change(&cgminer::factoryChangeOverclockS17, {{"command", "set_profile"}}),
         "factoryChangeOverclockS17"},
        {change(&cgminer::factoryChangeOverclockS17, {{"command", "enable_autotune_on"}}),
         "factoryChangeOverclockS17 error: miner configuration user-profile-min-freq not found "
         "or not a string"},
    };
    for (const auto& c : afterRead) {
        const auto before = web.requests().size();
        EXPECT_EQ(run("127.0.44.4", c.operation), c.error);
        // The exact list shows that the read was the last thing sent: no write followed it.
        EXPECT_EQ(sent(web, before),
                  (std::vector<std::string>{"GET /cgi-bin/get_miner_conf.cgi "}));
    }
}

TEST(FactoryWrites, APoolConfigurationTheMinerRefusesIsNoSuccess) {
    LoopbackMinerWeb web("127.0.44.7");
    web.page(
        "/cgi-bin/set_miner_conf.cgi",
        R"({"stats":"error","code":"M001","msg":"configuration is neither JSON nor nine lines"})");
    // The two functions send different bodies, lines and JSON, but must judge the answer alike.
    // The exchange itself succeeds here, so the refusal is known from "stats" in the reply, and
    // its "msg" is passed on in the error.
    for (const auto operation :
         {&cgminer::factoryChangeMinerConfigS9, &cgminer::factoryChangeMinerConfig}) {
        EXPECT_EQ(run("127.0.44.7", change(operation, fourPools())),
                  "the miner did not take the configuration: configuration is neither JSON nor "
                  "nine lines");
    }
    // The same request with an accepting reply, which shows that the failures above came from the
    // reply and not from the pools.
    web.page("/cgi-bin/set_miner_conf.cgi", R"({"stats":"success","code":"M000","msg":"OK!"})");
    EXPECT_EQ(run("127.0.44.7", change(&cgminer::factoryChangeMinerConfigS9, fourPools())), "ok");
}

TEST(FactoryWrites, UnreadableMinerConfiguration) {
    LoopbackMinerWeb web("127.0.44.5");
    web.page("/cgi-bin/get_miner_conf.cgi", "<html>oops</html>");
    const auto start = run("127.0.44.5", command(&cgminer::factoryStartMining));
    // Start puts its own prefix before the JSON library's message, while stop returns that message
    // bare. The comparison ends at "[json.exception" because the rest is the library's wording.
    EXPECT_TRUE(start.starts_with("factoryStartMining error on Unmarshal[json.exception")) << start;
    const auto stop = run("127.0.44.5", command(&cgminer::factoryStopMining));
    EXPECT_TRUE(stop.starts_with("[json.exception")) << stop;
    // Nothing listens on port 80 there.
    const auto unreachable = run("127.0.44.6", command(&cgminer::factoryStartMining));
    EXPECT_TRUE(
        unreachable.starts_with("factoryStartMining error on sendFactoryWriteCommandGet "
                                "\"http://127.0.44.6/cgi-bin/get_miner_conf.cgi\": "))
        << unreachable;
}

// What a password change leaves behind: its outcome, the password the record holds afterwards, and
// the body or error of the next request made with it.
struct PasswordRun {
    std::string change, passwordAfter, nextRead;
};

PasswordRun changePassword(const std::string& host, const std::string& next) {
    return onRecord<PasswordRun>({host}, [next](Cgminer& miner) -> asio::awaitable<PasswordRun> {
        interfaces::ControlRequest request{
            .Action = "change_password",
            .Config = {{"current", "root"}, {"new", next}, {"confirm", next}}};
        auto status = co_await cgminer::factoryChangePassword(miner, std::move(request));
        // This read has to follow the change on the same record, because it shows which password
        // the record really sends from then on. The stored value alone would not prove that.
        auto page =
            co_await miner.sendFactoryWriteCommand("/cgi-bin/get_system_info.cgi", "GET", Json());
        co_return PasswordRun{outcome(status), miner.password(),
                              page ? *page : page.error().message};
    });
}

TEST(FactoryWrites, PasswordChangeMovesTheCredentialsOnlyWhenAccepted) {
    LoopbackMinerWeb web("127.0.44.7");  // keeps accepting "root" only
    web.page("/cgi-bin/get_system_info.cgi", R"({"macaddr":"AA:BB:CC:DD:EE:07"})");
    struct Case {
        std::string answer;
        PasswordRun want;
    };
    const Case cases[] = {
        {R"({"stats":"error","code":"P004","msg":"bad"})",
         {"error from server: bad", "root", R"({"macaddr":"AA:BB:CC:DD:EE:07"})"}},
        {"<html>busy</html>", {"", "root", R"({"macaddr":"AA:BB:CC:DD:EE:07"})"}},
        // Accepted: the next request authenticates with the new password, which this server
        // does not know, so it answers its 401 page.
        {R"({"stats":"success","code":"P000","msg":"OK!"})",
         {"ok", "n3w", "<html>401 Unauthorized</html>"}},
    };
    for (const auto& c : cases) {
        // The server's own password never changes; the scripted answer alone decides whether the
        // record believes the change took place. Each case starts with a new record that holds
        // "root" again.
        web.page("/cgi-bin/passwd.cgi", c.answer);
        auto got = changePassword("127.0.44.7", "n3w");
        // An empty expected text stands for a parse failure. Its prefix is checked here and the
        // text is then cleared, so that the comparison below holds for this case too.
        if (c.want.change.empty()) {
            EXPECT_TRUE(got.change.starts_with("[json.exception.parse_error")) << got.change;
            got.change.clear();
        }
        EXPECT_EQ(got.change, c.want.change) << c.answer;
        EXPECT_EQ(got.passwordAfter, c.want.passwordAfter) << c.answer;
        EXPECT_EQ(got.nextRead, c.want.nextRead) << c.answer;
    }
}

TEST(FactoryWrites, PasswordCheck) {
    LoopbackMinerWeb web("127.0.44.8", "s3cret");
    // Runs the check on a record with the given password, which may differ from the one the server
    // accepts, and turns the three possible results, true, false or an error, into one string.
    const auto check = [](const std::string& host, const std::string& password) {
        return onRecord<std::string>(
            {host},
            [](Cgminer& miner) -> asio::awaitable<std::string> {
                auto ok = co_await cgminer::factoryCheckPassword(miner);
                co_return ok ? (*ok ? "true" : "false") : ok.error().message;
            },
            2s, password);
    };
    struct Case {
        std::string page, password, want;  // want: the answer, or the start of the error
    };
    // A login that works is not enough: the page must also hold a MAC address that is not empty,
    // or the password counts as invalid. With a wrong password the server sends its HTML 401 page,
    // so that case shows up as a JSON parse error and not as "invalid password".
    const Case cases[] = {
        {R"({"macaddr":"AA:BB:CC:DD:EE:08"})", "s3cret", "true"},
        {R"({"macaddr":""})", "s3cret", "invalid password"},
        {R"({"minertype":"Antminer S19"})", "s3cret", "invalid password"},
        {R"({"macaddr":"AA:BB:CC:DD:EE:08"})", "root",
         "factoryCheckPassword error on Unmarshal[json.exception.parse_error"},
    };
    for (const auto& c : cases) {
        web.page("/cgi-bin/get_system_info.cgi", c.page);
        const auto got = check("127.0.44.8", c.password);
        EXPECT_TRUE(got.starts_with(c.want)) << c.page << " " << c.password << ": " << got;
    }
    // No server runs on this address, so the request itself fails and the message carries the URL.
    EXPECT_TRUE(check("127.0.44.9", "root")
                    .starts_with("factoryCheckPassword error on sendReadCGminerCommandGet "
                                 "\"http://127.0.44.9/cgi-bin/get_system_info.cgi\": "));
}

TEST(FactoryWrites, SilentMiner) {
    testing_support::SilentListener silent("127.0.44.10", 80);
    const std::string host = "127.0.44.10";
    // Returns the LED state together with the outcome, because the record ends with the coroutine
    // and could not be asked afterwards.
    const auto led = onRecord<std::pair<std::string, bool>>(
        {host},
        [](Cgminer& miner) -> asio::awaitable<std::pair<std::string, bool>> {
            auto status = co_await cgminer::factoryLedOn(miner);
            co_return std::pair{outcome(status), miner.ledStatus()};
        },
        300ms);
    EXPECT_TRUE(led.first.starts_with("Post \"http://127.0.44.10/cgi-bin/find_mode.cgi\": "))
        << led.first;
    // The state is on although the request timed out, so it reflects what was asked for and not
    // what the miner confirmed.
    EXPECT_TRUE(led.second);

    // A static change moves the miner away before it answers: the time-out counts as success.
    const Json staticConfig{{"protocol", "static"},
                            {"ip", "10.0.0.7"},
                            {"mask", "255.255.255.0"},
                            {"gateway", "10.0.0.1"},
                            {"dnsservers", "8.8.8.8"}};
    EXPECT_EQ(run(host, change(&cgminer::factoryChangeNetworkConfig, staticConfig), 300ms), "ok");
    const auto dhcp =
        run(host, change(&cgminer::factoryChangeNetworkConfig, {{"protocol", "dhcp"}}), 300ms);
    // The DHCP change gets no such allowance and reports its time-out as an error. The text is
    // wrapped in an error object again so that the HTTP layer's own test can recognise it.
    EXPECT_TRUE(http::isTimeoutAwaitingHeaders({dhcp})) << dhcp;
    // Here the cause is dropped: a time-out while setting a profile is reported by the function's
    // name alone.
    EXPECT_EQ(run(host,
                  change(&cgminer::factoryChangeOverclock,
                         {{"command", "set_profile"}, {"data", {{"profile_name", "98T"}}}}),
                  300ms),
              "factoryChangeOverclock");
}

// Each request of these commands goes to the slow page first and then to one that answers.
TEST(FactoryWrites, OnlyTheSecondScriptOrTheFinalPostDecides) {
    testing_support::TestHttpServer web(
        [](const httplib::Request& request, httplib::Response& response) {
            // Sleeping 600 ms against the 200 ms limit used below makes these two pages time out,
            // while the others answer at once.
            if (request.path == "/cgi-bin/reboot_bmminer.cgi" ||
                request.path == "/cgi-bin/set_miner_conf_custom.cgi") {
                std::this_thread::sleep_for(600ms);
            }
            response.set_content(request.path == "/cgi-bin/get_miner_conf.cgi"
                                     ? R"({"bitmain-autotune-profile":"normal"})"
                                     : R"({"stats":"success"})",
                                 "text/plain");
        },
        "127.0.44.11", 80);
    // The first script times out and the second answers, and the command still succeeds.
    EXPECT_EQ(run("127.0.44.11", command(&cgminer::factoryStartMiningS9), 200ms), "ok");
    // The configuration is read without trouble, but the write that follows times out, and that
    // decides the result.
    EXPECT_EQ(run("127.0.44.11",
                  change(&cgminer::factoryChangeOverclockS17, {{"command", "enable_autotune_off"}}),
                  200ms),
              "factoryChangeOverclockS17");
}

TEST(FactoryTuning, ProfileList) {
    LoopbackMinerWeb web("127.0.44.12");
    const auto list = [] {
        return onRecord<std::string>(
            {"127.0.44.12"}, [](Cgminer& m) -> asio::awaitable<std::string> {
                auto answer = co_await cgminer::factoryGetProfileOverclocking(m);
                co_return answer ? *answer : answer.error().message;
            });
    };
    struct Case {
        std::string page, want;
    };
    // Just the name and the text of each profile are copied, so "extra" and "current_profile"
    // disappear. An empty list comes out as null and not as []. An empty "data" list and a missing
    // "profiles" member give different errors. A single bad entry fails the whole list, even after
    // a good one: the 7 that follows a valid profile leaves no partial answer.
    const Case cases[] = {
        {R"({"stats":"success","data":[{"current_profile":"98T","profiles":[
            {"profile_name":"98T","profile_str":"98 TH/s @ 3050 W","extra":1},
            {"profile_name":"73T","profile_str":"73 TH/s @ 2000 W"}]}]})",
         R"({"antminer":{"profile_data":[{"profile_name":"98T","profile_str":"98 TH/s @ 3050 W"},)"
         R"({"profile_name":"73T","profile_str":"73 TH/s @ 2000 W"}]}})"},
        {R"({"data":[{"profiles":[]}]})", R"({"antminer":{"profile_data":null}})"},
        {R"({"data":[]})", "factoryGetProfileOverclocking error on Unmarshal"},
        {R"({"data":[{"generating":"0"}]})", "factoryGetProfileOverclocking error on profiles"},
        {R"({"data":[{"profiles":[{"profile_name":"a","profile_str":"b"},7]}]})",
         "error: profile is not an object"},
        {R"({"data":[{"profiles":[{"profile_str":"b"}]}]})",
         "error: 'profile_name' not found or not a string"},
        {R"({"data":[{"profiles":[{"profile_name":"a","profile_str":1}]}]})",
         "error: 'profile_str' not found or not a string"},
    };
    for (const auto& c : cases) {
        web.page("/cgi-bin/get_profiles_and_validated_config.cgi", c.page);
        EXPECT_EQ(list(), c.want) << c.page;
    }
    web.page("/cgi-bin/get_profiles_and_validated_config.cgi", "not json");
    // Text that is not JSON shares its prefix with the empty "data" case, but here the JSON
    // library's message follows, so the start of that message is part of the check.
    EXPECT_TRUE(list().starts_with("factoryGetProfileOverclocking error on Unmarshal[json."));
}

}  // namespace
