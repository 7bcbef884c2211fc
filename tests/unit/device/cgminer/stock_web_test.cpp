// Stock Antminer reads of the CGI pages, the digest web transport and the response cache,
// against a loopback web server on port 80.

#include <gtest/gtest.h>

#include <regex>

#include "device/cgminer/stock/stock.h"
#include "device/cgminer/transports.h"
#include "unit/device/cgminer/driver_fixture.h"
#include "unit/device/cgminer/loopback_miner.h"
#include "unit/platform/http/silent_listener.h"

namespace {

using namespace std::chrono_literals;

using cgminer::Cgminer;
using cgminer::Json;
using interfaces::NetworkConfig;
using testing_support::LoopbackMinerWeb;
using testing_support::onRecord;

template <class T>
common::Result<T> readWeb(const std::string& host, interfaces::Task<T> (*operation)(Cgminer&),
                          std::chrono::nanoseconds limit = 2s) {
    return onRecord<common::Result<T>>(
        {host}, [operation](Cgminer& m) -> interfaces::Task<T> { return operation(m); }, limit);
}

TEST(FactoryWeb, NetworkSettingsFromTheNetworkPage) {
    LoopbackMinerWeb web("127.0.22.20");
    struct Case {
        std::string page;
        NetworkConfig want;
    };
    const Case cases[] = {
        {R"({"conf_hostname":"rig-7","hostname":"Antminer","nettype":"DHCP","ipaddress":"10.0.0.5",
             "netmask":"255.255.255.0","conf_gateway":"","gateway":"10.0.0.1",
             "dnsservers":"8.8.8.8,1.1.1.1","macaddr":"AA:BB:CC:DD:EE:01"})",
         {.Hostname = "rig-7",
          .DHCP = true,
          .Ipaddress = "10.0.0.5",
          .Netmask = "255.255.255.0",
          .Gateway = "",
          .DNSServers = "8.8.8.8,1.1.1.1"}},
        {R"({"hostname":"Antminer","nettype":"dhcp","gateway":"10.0.0.1","conf_dnsservers":"9.9.9.9"})",
         {.Hostname = "Antminer", .Gateway = "10.0.0.1", .DNSServers = "9.9.9.9"}},
        {R"({"nettype":1,"ipaddress":5})", {}},
    };
    for (const auto& c : cases) {
        web.page("/cgi-bin/get_network_info.cgi", c.page);
        EXPECT_EQ(readWeb("127.0.22.20", &cgminer::factoryGetNetworkStats), c.want) << c.page;
    }
    web.page("/cgi-bin/get_network_info.cgi", "<html>not json</html>");
    const auto garbled = readWeb("127.0.22.20", &cgminer::factoryGetNetworkStats);
    ASSERT_FALSE(garbled);
    EXPECT_TRUE(garbled.error().message.starts_with("[json.exception.parse_error"))
        << garbled.error().message;
}

TEST(FactoryWeb, MacAddressAsTheMinerWritesIt) {
    LoopbackMinerWeb web("127.0.22.21");
    struct Case {
        std::string page;
        std::string want;  // the MAC, or the start of the error
    };
    const Case cases[] = {
        {R"({"macaddr":"30:cb:1b:49:a4:db"})", "30:cb:1b:49:a4:db"},
        {R"({"macaddr":7})", "macaddr not found or empty"},
        {"<html>401 Unauthorized</html>", "factoryGetMacAddress error on Unmarshal[json.exception"},
    };
    for (const auto& c : cases) {
        web.page("/cgi-bin/get_network_info.cgi", c.page);
        const auto mac = readWeb("127.0.22.21", &cgminer::factoryGetMacAddress);
        EXPECT_TRUE((mac ? *mac : mac.error().message).starts_with(c.want)) << c.page;
    }
}

TEST(FactoryWeb, TransportFailuresOfThePageReads) {
    // Nothing listens on port 80 there.
    const std::string url = "Get \"http://127.0.22.22/cgi-bin/get_network_info.cgi\": ";
    const auto network = readWeb("127.0.22.22", &cgminer::factoryGetNetworkStats);
    ASSERT_FALSE(network);
    EXPECT_TRUE(network.error().message.starts_with(url)) << network.error().message;
    // The same failure behind the operation's prefix (curl's "after N ms" varies between reads).
    const auto mac = readWeb("127.0.22.22", &cgminer::factoryGetMacAddress);
    const std::regex elapsed("after [0-9]+ ms");
    EXPECT_EQ(std::regex_replace(mac.error().message, elapsed, "after N ms"),
              "factoryGetMacAddress error on sendReadCGminerCommand" +
                  std::regex_replace(network.error().message, elapsed, "after N ms"));
    const auto log = readWeb("127.0.22.22", &cgminer::factoryGetKernelLog);
    EXPECT_TRUE(log.error().message.starts_with("Get \"http://127.0.22.22/cgi-bin/log.cgi\": "));
}

TEST(FactoryWeb, LogsFallBackToTheOlderPageOnlyOnNotFound) {
    LoopbackMinerWeb web("127.0.22.23");
    web.page("/cgi-bin/get_kernel_log.cgi", "kernel: new page");
    web.page("/cgi-bin/log.cgi", "kernel: old page");
    web.page("/cgi-bin/hlog.cgi", testing_support::kNotFoundPage, 404);
    EXPECT_EQ(readWeb("127.0.22.23", &cgminer::factoryGetKernelLog), "kernel: new page");
    // get_system_log.cgi is missing: hlog.cgi answers, even though it is an error page too.
    EXPECT_EQ(readWeb("127.0.22.23", &cgminer::factoryGetSystemLog),
              testing_support::kNotFoundPage);
    web.page("/cgi-bin/get_kernel_log.cgi", testing_support::kNotFoundPage, 404);
    EXPECT_EQ(readWeb("127.0.22.23", &cgminer::factoryGetKernelLog), "kernel: old page");
}

TEST(WebRequest, BodyRulesAndDigestCredentials) {
    LoopbackMinerWeb web("127.0.22.24", "s3cret");
    web.page("/cgi-bin/find_mode.cgi", "{\"stats\":\"success\"}");
    const auto send = [](Json body, std::string password) {
        return onRecord<common::Result<std::string>>(
            {"127.0.22.24"},
            [body](Cgminer& m) {
                return m.sendFactoryWriteCommand("/cgi-bin/find_mode.cgi", "POST", body);
            },
            2s, password);
    };
    EXPECT_EQ(send(Json{{"text", "mode=0"}}, "s3cret"), "{\"stats\":\"success\"}");
    EXPECT_EQ(send(Json{{"z", 1}, {"a", "x"}}, "s3cret"), "{\"stats\":\"success\"}");
    EXPECT_EQ(send(Json(), "s3cret"), "{\"stats\":\"success\"}");
    // Wrong credentials: the second 401 page is the answer, without an error.
    EXPECT_EQ(send(Json(), "wrong"), "<html>401 Unauthorized</html>");
    EXPECT_EQ(send(Json{{"text", 5}}, "s3cret").error().message, "body \"text\" is not a string");

    std::vector<std::string> bodies;
    for (const auto& request : web.requests()) {
        EXPECT_FALSE(request.hasHeader("Content-Type"));
        if (request.hasHeader("Authorization")) {
            bodies.push_back(request.body);
        }
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"mode=0", R"({"a":"x","z":1})", "", ""}));
}

TEST(WebRequest, SilentWebServerFailsWithinTheExchangeLimit) {
    testing_support::SilentListener silent("127.0.22.25", 80);
    const auto started = std::chrono::steady_clock::now();
    const auto mac = readWeb("127.0.22.25", &cgminer::factoryGetMacAddress, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ASSERT_FALSE(mac);
    EXPECT_TRUE(http::isTimeoutAwaitingHeaders(mac.error())) << mac.error().message;
}

TEST(ResponseCache, AnswersFromTheCacheUntilTheLifetimeEnds) {
    LoopbackMinerWeb web("127.0.22.26", "root", true);
    web.page("/log", "log text");
    const auto answers =
        testing_support::runCoroutine([&]() -> asio::awaitable<std::vector<std::string>> {
            auto executor = co_await asio::this_coro::executor;
            auto miner =
                cgminer::newRecord(executor, "127.0.22.26", 4028, "root", "root", 2s, 300ms);
            int failures = 0;
            const auto fetchLog = [&miner]() -> interfaces::Task<std::string> {
                return miner->sendFactoryWriteCommand("/log", "GET", Json());
            };
            const auto fetchFailing = [&failures]() -> interfaces::Task<std::string> {
                ++failures;
                co_return common::fail("boom");
            };
            std::vector<std::string> seen;
            const auto read = [&](std::string key, auto fetch) -> asio::awaitable<void> {
                auto answer = co_await miner->cachedQuery(key, fetch);
                seen.push_back((answer ? *answer : answer.error().message) + " after " +
                               std::to_string(web.requests().size()) + "/" +
                               std::to_string(failures));
            };
            co_await read("log", fetchLog);
            co_await read("log", fetchLog);
            asio::steady_timer pause(executor, 400ms);
            co_await pause.async_wait(asio::use_awaitable);
            co_await read("log", fetchLog);
            co_await read("bad", fetchFailing);
            co_await read("bad", fetchFailing);
            co_return seen;
        }());
    EXPECT_EQ(answers,
              (std::vector<std::string>{"log text after 1/0", "log text after 1/0",
                                        "log text after 2/0", "boom after 2/1", "boom after 2/2"}));
}

}  // namespace
