// Braiins OS settings against simulated miners: network (static and DHCP, the 2-second wait for
// a static change) and tuning.

#include "braiins_farm.h"
#include "device/cgminer/braiins/braiins.h"

namespace braiins_test {
namespace {

using testing_support::runCoroutine;

// Runs network and tuning commands against simulated miners and judges each by two results: the
// Status the command returns and the state the miner holds afterwards. Each command runs in a
// coroutine of its own, on a record built inside it, so what one command leaves for the next lives
// in the miner and not in the record. The tests steer the miner with patch, through switches that
// make it refuse or delay a named GraphQL field, and they reset those switches once the command
// under test has run. Row order and statement order matter, because later checks compare with
// values that earlier commands stored.
TEST_F(BraiinsFarm, NetworkChangesReachTheMiner) {
    struct Case {
        const char* config;
        const char* error;  // "" for success
        Json network;       // the miner's afterwards, null when unchanged
    };
    // The DHCP row follows a static one so that its empty address, mask, gateway and server list
    // prove that old values are cleared. DNS servers may come as a comma-separated string or as an
    // array, and both end as a list. The failing rows also fix the order of the checks: with no
    // mask and a gateway of "g" the missing mask is reported, and with no ip and a mask of "m" the
    // missing ip is.
    const Case cases[] = {
        {R"({"protocol":"static","ip":"127.0.15.2","mask":"255.0.0.0","gateway":"127.0.0.1","dnsservers":"1.1.1.1,8.8.8.8"})",
         "",
         {{"mode", "Static"},
          {"address", "127.0.15.2"},
          {"netmask", "255.0.0.0"},
          {"gateway", "127.0.0.1"},
          {"dnsServers", {"1.1.1.1", "8.8.8.8"}}}},
        {R"({"protocol":"dhcp"})",
         "",
         {{"mode", "DHCP"},
          {"address", ""},
          {"netmask", ""},
          {"gateway", ""},
          {"dnsServers", Json::array()}}},
        {R"({"protocol":"static","ip":"127.0.15.2","mask":"255.0.0.0","gateway":"127.0.0.1","dnsservers":["9.9.9.9"]})",
         "",
         {{"mode", "Static"},
          {"address", "127.0.15.2"},
          {"netmask", "255.0.0.0"},
          {"gateway", "127.0.0.1"},
          {"dnsServers", {"9.9.9.9"}}}},
        {R"({"protocol":"static","ip":"127.0.15.2","mask":"255.0.0.0","gateway":"127.0.0.1","dnsservers":5})",
         "invalid type for dnsservers", nullptr},
        {R"({"protocol":"static","ip":"127.0.15.2","mask":"255.0.0.0","gateway":"127.0.0.1","dnsservers":""})",
         "invalid static IP configuration", nullptr},
        {R"({"protocol":"static","ip":"127.0.15.2","gateway":"g"})", "mask is not a string",
         nullptr},
        // Refused before the miner hears of them.
        {R"({"protocol":"static","ip":"attacker.example","mask":"255.0.0.0","gateway":"127.0.0.1","dnsservers":"1.1.1.1"})",
         "ip is not a dotted IPv4 address", nullptr},
        {R"({"protocol":"static","ip":"127.0.15.2","mask":"255.0.0.0","gateway":"127.0.0.1","dnsservers":["1.1.1.1","dns.example"]})",
         "dnsservers is not a list of dotted IPv4 addresses", nullptr},
        {R"({"protocol":"static","mask":"m"})", "ip is not a string", nullptr},
        {R"({"protocol":"ppp"})", "braiinsChangeNetworkConfig error: invalid protocol", nullptr},
        {"null", "braiinsChangeNetworkConfig error: invalid protocol", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        const auto before = state(1)["network"];
        const auto status = runCoroutine([&]() -> asio::awaitable<common::Status> {
            auto executor = co_await asio::this_coro::executor;
            auto miner = record(executor, 1);
            auto command = request("change_network_config", c.config);
            co_return co_await miner->ChangeNetworkConfig(std::move(command));
        }());
        // Tests the first character: "" starts with the terminating zero, so an empty text selects
        // the success branch.
        if (*c.error) {
            EXPECT_EQ(status, std::unexpected(common::Error{c.error}));
        } else {
            // The message is read only if the expectation fails, which matters because error() may
            // not be called on a Status that holds success.
            EXPECT_TRUE(status.has_value()) << status.error().message;
        }
        EXPECT_EQ(state(1)["network"], c.network.is_null() ? before : c.network);
    }
}

// Each row pairs a configuration with the mutation it leads to: dhcp with setDhcp, static with
// setStaticIp. The miner's text must arrive unchanged, without the prefix that an invalid protocol
// gets.
TEST_F(BraiinsFarm, RefusedNetworkSettingsFailWithTheMinersMessage) {
    struct Case {
        const char* field;
        const char* config;
    };
    const Case cases[] = {
        {"setDhcp", R"({"protocol":"dhcp"})"},
        {"setStaticIp",
         R"({"protocol":"static","ip":"127.0.15.2","mask":"255.0.0.0","gateway":"127.0.0.1","dnsservers":"1.1.1.1"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        patch(1, {{"answerErrors", {{c.field, "interface is down"}}}});
        const auto status = runCoroutine([&]() -> asio::awaitable<common::Status> {
            auto executor = co_await asio::this_coro::executor;
            auto miner = record(executor, 1);
            auto command = request("change_network_config", c.config);
            co_return co_await miner->ChangeNetworkConfig(std::move(command));
        }());
        EXPECT_EQ(status, std::unexpected(common::Error{"interface is down"}));
    }
    // Miner 1 also serves the network test above, whose changes need both mutations to be
    // accepted.
    patch(1, {{"answerErrors", Json::object()}});
}

TEST_F(BraiinsFarm, AStaticAddressChangeWithoutAnAnswerCountsAsDoneAfterTwoSeconds) {
    patch(10, {{"answerDelays", {{"setStaticIp", 3500}}}});
    const auto [status,
                waited] = runCoroutine([&]()
                                           -> asio::awaitable<std::pair<common::Status,
                                                                        std::chrono::nanoseconds>> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 10);
        // The clock starts after this call, so the time a login takes cannot count towards the
        // bounds checked on the wait below.
        co_await cgminer::braiinsGetMacAddress(*miner);  // the login first
        const auto started = std::chrono::steady_clock::now();
        auto command = request(
            "change_network_config",
            R"({"protocol":"static","ip":"127.0.15.11","mask":"255.0.0.0","gateway":"127.0.0.1","dnsservers":"1.1.1.1"})");
        auto status = co_await miner->ChangeNetworkConfig(std::move(command));
        co_return std::pair{status, std::chrono::steady_clock::now() - started};
    }());
    patch(10, {{"answerDelays", Json::object()}});
    EXPECT_TRUE(status.has_value());
    // The answer is held back for 3500 ms. A success that comes after at least 2 s but before 3.5
    // s therefore stems from the wait running out and not from the miner's answer.
    EXPECT_GE(waited, 2s);
    EXPECT_LT(waited, 3500ms);
    // The change went on after the wait and reached the miner.
    EXPECT_EQ(state(10)["network"]["mode"], "Static");
}

TEST_F(BraiinsFarm, TuningCommandsChangeOnlyWhatTheySet) {
    // The first power target below must be accepted, so no refusal may be set when the sequence
    // begins.
    patch(12, {{"answerErrors", Json::object()}});
    // Capturing by reference works because runCoroutine hands back the finished status, so config
    // and the lambda's other captures outlive the coroutine.
    const auto run = [&](const char* config) {
        return runCoroutine([&]() -> asio::awaitable<common::Status> {
            auto executor = co_await asio::this_coro::executor;
            auto miner = record(executor, 12);
            auto command = request("change_overclock", config);
            co_return co_await miner->ChangeOverclock(std::move(command));
        }());
    };
    // Kept from the miner instead of written as a number: a power target must leave the hashrate
    // target as it was, whatever that is.
    const auto hashrateBefore = state(12)["autotuning"]["hashrateTarget"];
    EXPECT_TRUE(run(R"({"command":"power_target","data":{"power":1200}})").has_value());
    auto served = state(12);
    EXPECT_EQ(served["autotuning"]["mode"], "POWER_TARGET");
    EXPECT_EQ(served["autotuning"]["powerTarget"], 1200);
    EXPECT_EQ(served["autotuning"]["hashrateTarget"], hashrateBefore);

    EXPECT_TRUE(
        run(R"({"command":"performance_scaling_power","data":{"powerStep":100,"minPowerTarget":1000}})")
            .has_value());
    // Both this command and the one before write under performanceScaling. Turning the shutdown
    // off must keep enabled, the step of 100 and the minimum of 1000 that were just set.
    EXPECT_TRUE(run(R"({"command":"time_off"})").has_value());
    served = state(12);
    EXPECT_EQ(served["performanceScaling"]["enabled"], true);
    EXPECT_EQ(served["performanceScaling"]["powerStep"], 100);
    EXPECT_EQ(served["performanceScaling"]["minPowerTarget"], 1000);
    EXPECT_EQ(served["performanceScaling"]["shutdownEnabled"], false);
    EXPECT_EQ(served["autotuning"]["powerTarget"], 1200);

    // The autotuner's refusal fails the command.
    EXPECT_EQ(run(R"({"command":"power_target","data":{"power":50}})"),
              std::unexpected(common::Error{"power target is out of range"}));
    // A hashrate of 90 is well formed, so the refusal tested next comes from the miner and not
    // from the check of the command's input.
    patch(12, {{"answerErrors", {{"updateAutotuning", "autotuning is not licensed"}}}});
    EXPECT_EQ(run(R"({"command":"hashrate_target","data":{"hashrate":90}})"),
              std::unexpected(common::Error{"autotuning is not licensed"}));
    patch(12, {{"answerErrors", Json::object()}});
    // Neither refused command left a trace: the target is still the 1200 set first, not 50.
    EXPECT_EQ(state(12)["autotuning"]["powerTarget"], 1200);
}

}  // namespace
}  // namespace braiins_test
