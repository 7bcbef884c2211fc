// A collection scope against a loopback stock miner: every reading answers what the record
// answers, each source costs one exchange, and the scope stands on its own once made.

#include <gtest/gtest.h>

#include "device/cgminer/stock/stock.h"
#include "unit/device/cgminer/driver_fixture.h"
#include "unit/device/cgminer/loopback_miner.h"

// A namespace of its own: the unity build joins this file with the other driver tests.
namespace scope_test {
namespace {

using namespace std::chrono_literals;

using cgminer::Cgminer;
using cgminer::Json;
using testing_support::LoopbackMinerApi;
using testing_support::LoopbackMinerWeb;
using testing_support::runCoroutine;

constexpr auto kStats =
    R"~({"STATUS":[{"STATUS":"S"}],"STATS":[{"BMMiner":"1.0.0","Type":"Antminer S19j Pro (104 TH)"},)~"
    R"({"Elapsed":93784,"fan1":5400,"fan2":"5460","fan3":0,"chain_rate1":"34500.25",)"
    R"("chain_vol1":"1350","freq1":525,"chain_consumption1":1100,"chain_hw1":3,"temp1":61,)"
    R"("temp2_1":75,"chain_acs1":"oooo oxoo","temp_chip1":"70-75-0"}],"id":1})";
constexpr auto kVersion =
    R"({"STATUS":[{"STATUS":"S"}],"VERSION":[{"BMMiner":"2.0.0 rwglr","CGMiner":"4.9.2"}],"id":1})";
constexpr auto kPools =
    R"({"STATUS":[{"STATUS":"S"}],"POOLS":[{"URL":"stratum+tcp://pool.example:3333","User":"w1",)"
    R"("Status":"Alive","Priority":0,"Accepted":12,"Rejected":1,"Diff":"65.5K",)"
    R"("Difficulty Accepted":786432.0,"Difficulty Rejected":65536.0,"Stratum URL":"pool.example"}],"id":1})";
constexpr auto kNetwork =
    R"({"nettype":"DHCP","conf_hostname":"rig-9","ipaddress":"10.0.0.9","netmask":"255.255.255.0",)"
    R"("gateway":"10.0.0.1","dnsservers":"1.1.1.1","macaddr":"30:CB:1B:49:A4:DB"})";

// Everything a stock collection reads.
struct Readings {
    common::Result<std::string> firmware, model, uptime, mac, kernelLog;
    common::Result<std::vector<interfaces::Chain>> chains;
    common::Result<std::vector<interfaces::Pool>> pools;
    common::Result<std::vector<std::int64_t>> fans;
    common::Result<interfaces::ChipTable> chips, chipsTemp;
    common::Result<interfaces::NetworkConfig> network;
};

asio::awaitable<Readings> readAll(interfaces::Miner& miner) {
    Readings r;
    r.firmware = co_await miner.GetFirmwareVersion();
    r.chains = co_await miner.GetChains();
    r.model = co_await miner.GetDeviceType();
    r.uptime = co_await miner.GetUptime();
    r.pools = co_await miner.Pools();
    r.fans = co_await miner.GetFans();
    r.chips = co_await miner.GetChips();
    r.chipsTemp = co_await miner.GetChipsTemp();
    r.network = co_await miner.GetNetworkStats();
    r.mac = co_await miner.GetMacAddress();
    r.kernelLog = co_await miner.GetKernelLog();
    co_return r;
}

void expectSame(const Readings& scope, const Readings& record) {
    EXPECT_EQ(scope.firmware, record.firmware);
    EXPECT_EQ(scope.chains, record.chains);
    EXPECT_EQ(scope.model, record.model);
    EXPECT_EQ(scope.uptime, record.uptime);
    EXPECT_EQ(scope.pools, record.pools);
    EXPECT_EQ(scope.fans, record.fans);
    EXPECT_EQ(scope.chips, record.chips);
    EXPECT_EQ(scope.chipsTemp, record.chipsTemp);
    EXPECT_EQ(scope.network, record.network);
    EXPECT_EQ(scope.mac, record.mac);
    EXPECT_EQ(scope.kernelLog, record.kernelLog);
}

std::map<std::string, int> countApi(const LoopbackMinerApi& api) {
    std::map<std::string, int> counts;
    for (const auto& request : api.requests()) {
        ++counts[Json::parse(request).at("command").get<std::string>()];
    }
    return counts;
}

std::map<std::string, int> countPages(const LoopbackMinerWeb& web) {
    std::map<std::string, int> counts;
    for (const auto& request : web.requests()) {
        if (request.hasHeader("Authorization")) {  // the page itself, not its challenge
            ++counts[request.path];
        }
    }
    return counts;
}

TEST(CollectionScope, ReadsWhatTheRecordReadsWithEachSourceOnce) {
    struct Case {
        std::string name;
        std::string stats;
        std::string network;
    };
    const Case cases[] = {
        {"a healthy miner", kStats, kNetwork},
        // Failures are shared too, and must read exactly as the record's.
        {"garbled replies", "<html>busy</html>", "<html>401 Unauthorized</html>"},
        {"a stats reply without its device block", R"({"STATS":[{"Type":"Antminer S9"}],"id":1})",
         R"({"macaddr":7})"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = "127.0.23." + std::to_string(++n);
        LoopbackMinerApi api(host, 0);
        api.reply("stats", c.stats);
        api.reply("version", kVersion);
        api.reply("pools", kPools);
        LoopbackMinerWeb web(host);
        web.page("/cgi-bin/get_network_info.cgi", c.network);
        web.page("/cgi-bin/get_kernel_log.cgi", "kernel: booted");

        const auto [onRecord, onScope, recordApi, recordPages] = runCoroutine(
            [&]() -> asio::awaitable<std::tuple<Readings, Readings, std::map<std::string, int>,
                                                std::map<std::string, int>>> {
                auto record = cgminer::newRecord(co_await asio::this_coro::executor, host,
                                                 api.port(), "root", "root", 2s, 2s);
                auto direct = co_await readAll(*record);
                auto apiBefore = countApi(api);
                auto pagesBefore = countPages(web);
                auto scope = record->collectionScope();
                auto scoped = co_await readAll(*scope);
                co_return std::tuple{std::move(direct), std::move(scoped), apiBefore, pagesBefore};
            }());
        expectSame(onScope, onRecord);

        // The record fetches for every reading; the scope once per source, after one joined
        // try this miner does not take.
        auto api_ = countApi(api);
        for (const auto& [command, count] : recordApi) {
            api_[command] -= count;
        }
        EXPECT_EQ(api_,
                  (std::map<std::string, int>{
                      {"pools", 1}, {"stats", 1}, {"stats+version+pools", 1}, {"version", 1}}));
        EXPECT_GT(recordApi.at("stats"), 1);
        auto pages = countPages(web);
        for (const auto& [path, count] : recordPages) {
            pages[path] -= count;
        }
        EXPECT_EQ(pages, (std::map<std::string, int>{{"/cgi-bin/get_kernel_log.cgi", 1},
                                                     {"/cgi-bin/get_network_info.cgi", 1}}));
    }
}

TEST(CollectionScope, EveryReadingSharesTheOneParsedReply) {
    LoopbackMinerApi api("127.0.23.10", 0);
    api.reply("stats", kStats);
    const auto [same, copyEqual, freshOnRecord] =
        runCoroutine([&]() -> asio::awaitable<std::tuple<bool, bool, bool>> {
            auto record = cgminer::newRecord(co_await asio::this_coro::executor, "127.0.23.10",
                                             api.port(), "root", "root", 2s, 2s);
            auto scope = std::static_pointer_cast<Cgminer>(record->collectionScope());
            const std::string stats = "stats";
            auto first = co_await scope->readCGminerCommand(stats, Json());
            auto second = co_await scope->readCGminerCommand(stats, Json());
            auto copied = co_await scope->sendReadCGminerCommand(stats, Json());
            auto onRecord1 = co_await record->readCGminerCommand(stats, Json());
            auto onRecord2 = co_await record->readCGminerCommand(stats, Json());
            co_return std::tuple{first->get() == second->get(), *copied == **first,
                                 onRecord1->get() != onRecord2->get()};
        }());
    EXPECT_TRUE(same);
    EXPECT_TRUE(copyEqual);
    EXPECT_TRUE(freshOnRecord);
    // A joined try the miner does not take, one for the scope, two for the record.
    EXPECT_EQ(api.requests().size(), 4u);
}

// A joined reply in either shape answers the three readings as the replies alone would; a
// reply of another shape counts as a refusal: the readings go one by one, now and in every
// later scope of the record.
TEST(CollectionScope, JoinedRepliesInEitherShapeAnswerAsTheRepliesAlone) {
    const auto arrays = std::string(R"({"stats":[)") + kStats + R"(],"version":[)" + kVersion +
                        R"(],"pools":[)" + kPools + R"(],"id":1})";
    const auto objects = std::string(R"({"stats":)") + kStats + R"(,"version":)" + kVersion +
                         R"(,"pools":)" + kPools + "}";
    const auto withoutPools =
        std::string(R"({"stats":[)") + kStats + R"(],"version":[)" + kVersion + R"(],"id":1})";
    struct Case {
        std::string name;
        std::string joined;  // the answer to "stats+version+pools"
        bool taken;
    };
    const Case cases[] = {
        {"a list per command", arrays + '\0', true},
        {"an object per command", objects, true},
        {"a reply missing", withoutPools, false},
        {"an error status", R"({"STATUS":[{"STATUS":"E","Code":14,"Msg":"Invalid command"}]})",
         false},
    };
    int n = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = "127.0.23." + std::to_string(++n);
        LoopbackMinerApi api(host, 0);
        api.reply("stats", kStats);
        api.reply("version", kVersion);
        api.reply("pools", kPools);
        api.reply("stats+version+pools", c.joined);
        LoopbackMinerWeb web(host);
        web.page("/cgi-bin/get_network_info.cgi", kNetwork);
        web.page("/cgi-bin/get_kernel_log.cgi", "kernel: booted");

        std::vector<std::map<std::string, int>> perScope;
        const auto [onRecord, onScope] =
            runCoroutine([&]() -> asio::awaitable<std::tuple<Readings, Readings>> {
                auto record = cgminer::newRecord(co_await asio::this_coro::executor, host,
                                                 api.port(), "root", "root", 2s, 2s);
                auto direct = co_await readAll(*record);
                Readings scoped;
                for (int scope = 0; scope < 2; ++scope) {
                    const auto before = countApi(api);
                    auto reader = record->collectionScope();
                    scoped = co_await readAll(*reader);
                    auto asked = countApi(api);
                    for (const auto& [command, count] : before) {
                        asked[command] -= count;
                    }
                    std::erase_if(asked, [](const auto& entry) { return entry.second == 0; });
                    perScope.push_back(asked);
                }
                co_return std::tuple{std::move(direct), std::move(scoped)};
            }());
        expectSame(onScope, onRecord);
        const std::map<std::string, int> joined = {{"stats+version+pools", 1}};
        const std::map<std::string, int> apart = {{"pools", 1}, {"stats", 1}, {"version", 1}};
        auto refused = apart;
        refused["stats+version+pools"] = 1;
        EXPECT_EQ(perScope.at(0), c.taken ? joined : refused);
        EXPECT_EQ(perScope.at(1), c.taken ? joined : apart);
    }
}

// A joined command that goes unanswered while the commands alone are answered: a busy miner
// the first times, a firmware that chokes on joined commands once it happens three collections
// in a row. An answered joined command starts the count again.
TEST(CollectionScope, AJoinedCommandUnansweredThreeCollectionsInARowIsGivenUp) {
    const std::string host = "127.0.23.40";
    LoopbackMinerApi api(host, 0);
    api.reply("stats", kStats);
    api.reply("version", kVersion);
    api.reply("pools", kPools);
    api.reply("stats+version+pools", std::string(R"({"stats":[)") + kStats + R"(],"version":[)" +
                                         kVersion + R"(],"pools":[)" + kPools + "]}");
    LoopbackMinerWeb web(host);
    web.page("/cgi-bin/get_network_info.cgi", kNetwork);
    web.page("/cgi-bin/get_kernel_log.cgi", "kernel: booted");
    const std::map<std::string, int> joined = {{"stats+version+pools", 1}};
    const std::map<std::string, int> apart = {{"pools", 1}, {"stats", 1}, {"version", 1}};
    auto unanswered = apart;
    unanswered["stats+version+pools"] = 1;
    struct Step {
        bool joinedAnswered;
        std::map<std::string, int> asked;
    };
    const Step steps[] = {
        {false, unanswered}, {false, unanswered}, {true, joined}, {false, unanswered},
        {false, unanswered}, {false, unanswered}, {false, apart}, {true, apart},
    };
    runCoroutine([&]() -> asio::awaitable<void> {
        auto record = cgminer::newRecord(co_await asio::this_coro::executor, host, api.port(),
                                         "root", "root", 200ms, 2s);
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE("collection " + std::to_string(i + 1));
            api.setSilentTo("stats+version+pools", !steps[i].joinedAnswered);
            const auto before = countApi(api);
            auto scope = record->collectionScope();
            const auto readings = co_await readAll(*scope);
            EXPECT_EQ(readings.firmware, "2.0.0 rwglr");
            auto asked = countApi(api);
            for (const auto& [command, count] : before) {
                asked[command] -= count;
            }
            std::erase_if(asked, [](const auto& entry) { return entry.second == 0; });
            EXPECT_EQ(asked, steps[i].asked);
        }
    }());
}

// A scope may outlive the caller's handle on its record: it keeps the record, whose bindings
// it uses, alive.
TEST(CollectionScope, StandsOnItsOwnOnceMade) {
    LoopbackMinerApi api("127.0.23.11", 0);
    api.reply("version", kVersion);
    const auto version = runCoroutine([&]() -> interfaces::Task<std::string> {
        auto record = cgminer::newRecord(co_await asio::this_coro::executor, "127.0.23.11",
                                         api.port(), "root", "root", 2s, 2s);
        auto scope = record->collectionScope();
        record.reset();
        auto answer = co_await scope->GetFirmwareVersion();
        co_return answer;
    }());
    ASSERT_TRUE(version) << version.error().message;
    EXPECT_EQ(*version, "2.0.0 rwglr");
}

}  // namespace
}  // namespace scope_test
