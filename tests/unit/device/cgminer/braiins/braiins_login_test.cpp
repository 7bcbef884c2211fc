// The Braiins OS family against simulated miners: detection and every read, and the login: one
// for many operations, renewal with an empty cookie store, one re-login on "Unauthorized
// access", the close after a reboot, and failures of the GraphQL API that stay failures.

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <regex>

#include "braiins_farm.h"
#include "device/cgminer/braiins/braiins.h"

namespace braiins_test {
namespace {

using testing_support::runCoroutine;

// All values are read inside one coroutine and checked after it has ended. The ASSERT macros leave
// with a plain return, which a coroutine does not allow, so the results are carried out in a
// struct.
TEST_F(BraiinsFarm, DetectsBraiinsOsAndReadsEveryValueTheMinerHolds) {
    struct Readings {
        common::Result<std::string> firmware, model, mac, uptime, kernelLog, systemLog, profile;
        common::Result<std::vector<interfaces::Chain>> chains;
        common::Result<interfaces::NetworkConfig> network;
        common::Result<std::vector<std::int64_t>> fans;
        common::Result<std::optional<std::vector<std::string>>> errors;
        common::Result<bool> led, cooling, mining;
        common::Result<std::vector<interfaces::Pool>> pools;
        common::Result<interfaces::ChipTable> chips;
        bool braiinsTable = false;
    };
    // Both settings are turned on first, so that a true read below can only come from the miner
    // and not from a default.
    patch(1, {{"immersionMode", true}, {"faultLight", true}});
    // The farm is shared by the whole suite, so logins are counted as a difference and not as an
    // absolute number.
    const int before = logins(1);
    const auto r = runCoroutine([&]() -> asio::awaitable<Readings> {
        std::string host = address(1), user = "root", password = "root";
        // The type of miner is not passed in: detection has to find it and set the Braiins OS
        // table, which the next check confirms by comparing the table pointers.
        auto miner = co_await cgminer::NewCGMiner(std::move(host), 4028, std::move(user),
                                                  std::move(password), 5s, 5s);
        Readings r;
        r.braiinsTable = miner->table() == cgminer::braiinsColumn();
        r.firmware = co_await miner->GetFirmwareVersion();
        r.model = co_await miner->GetDeviceType();
        r.mac = co_await miner->GetMacAddress();
        r.uptime = co_await miner->GetUptime();
        r.kernelLog = co_await miner->GetKernelLog();
        r.systemLog = co_await miner->GetSystemLog();
        r.profile = co_await miner->GetProfileOverclocking();
        r.chains = co_await miner->GetChains();
        r.network = co_await miner->GetNetworkStats();
        r.fans = co_await miner->GetFans();
        r.errors = co_await miner->GetErrorCodes();
        r.led = co_await miner->GetLedInfo();
        r.cooling = co_await miner->GetCooling();
        r.mining = co_await miner->GetCMGStatus();
        r.pools = co_await miner->Pools();
        r.chips = co_await miner->GetChips();
        co_return r;
    }());
    // Undone before the first check, because a failing ASSERT leaves the test at once and would
    // otherwise leave the shared miner changed.
    patch(1, {{"immersionMode", false}, {"faultLight", false}});
    const auto served = state(1);

    EXPECT_TRUE(r.braiinsTable);
    EXPECT_EQ(r.firmware, "BOSer boser-buildroot 0.1.0-75912fc7");
    EXPECT_EQ(r.model, "Antminer S19j Pro");
    EXPECT_EQ(r.mac, served["mac"].get<std::string>());
    // The seconds are left open because the miner's clock runs on while the values are read.
    EXPECT_TRUE(std::regex_match(r.uptime.value_or(""), std::regex("1w 1d 7h 20m \\d+s")))
        << r.uptime.value_or("");
    EXPECT_EQ(r.kernelLog,
              "bosminer: started, boser-buildroot 0.1.0-75912fc7\n"
              "bosminer: pool 0 connected");
    EXPECT_EQ(r.systemLog, "IC078 boser: system up\nIC078 boser: network configured");
    EXPECT_EQ(r.profile, R"({"Braiins":{"ProfileData":"Tuning individual chips"}})");
    ASSERT_TRUE(r.chains.has_value());
    // Must stop the test when it fails: the next check takes board 2, which needs three entries.
    ASSERT_EQ(r.chains->size(), 3u);
    // The power is a third of the miner's 3572 W, and the temperatures are whole degrees with the
    // fraction cut.
    EXPECT_EQ(r.chains->at(2),
              (interfaces::Chain{2, 74457.706f, 1344.9f, 611.121011f, 3572.0f / 3, 0, 52, 67}));
    // The miner is on DHCP, so the address is the one the record was made with, and mask, gateway
    // and DNS are empty.
    EXPECT_EQ(r.network, (interfaces::NetworkConfig{"IC078", true, address(1), "", "", ""}));
    EXPECT_EQ(r.fans, (std::vector<std::int64_t>{6414, 6414, 6354, 6324}));
    ASSERT_TRUE(r.errors.has_value());
    // The result has two layers: the read succeeded, and the optional inside it holds an empty
    // list. That means the miner reported no errors, which differs from an optional without a
    // value.
    EXPECT_EQ(*r.errors, std::optional<std::vector<std::string>>(std::vector<std::string>{}));
    EXPECT_EQ(r.led, true);
    EXPECT_EQ(r.cooling, true);
    EXPECT_EQ(r.mining, true);
    ASSERT_TRUE(r.pools.has_value());
    ASSERT_EQ(r.pools->size(), 2u);
    EXPECT_EQ(r.pools->at(0).URL, "stratum+tcp://example.pool.com:3333");
    EXPECT_EQ(r.pools->at(0).Accepted, 111393);
    // The Braiins OS table has an entry for chips that answers with this fixed error, so callers
    // must expect a failure here and not an empty table.
    EXPECT_EQ(r.chips, std::unexpected(common::Error{"braiinsGetChips not implemented"}));
    // Eleven GraphQL reads, one login (the model name needs none).
    EXPECT_EQ(logins(1) - before, 1);
}

// The record is new and has no login when the six reads begin, so each of them needs one. They
// have to share a single login instead of each sending its own.
TEST_F(BraiinsFarm, ConcurrentReadsOfOneRecordShareOneLogin) {
    const int before = logins(3);
    const auto failures = runCoroutine(
        [&]() -> asio::awaitable<int> {
            using namespace asio::experimental::awaitable_operators;
            auto executor = co_await asio::this_coro::executor;
            auto miner = record(executor, 3);
            // The && operator runs the reads together and continues when all have ended. A read
            // that fails returns its error as a value, so it does not cancel the others.
            auto [a, b, c, d, e, f] = co_await (
                miner->GetMacAddress() && cgminer::braiinsGetChains(*miner) &&
                cgminer::braiinsGetNetworkStats(*miner) && cgminer::braiinsGetErrorCodes(*miner) &&
                cgminer::braiinsGetLedInfo(*miner) && cgminer::braiinsGetCooling(*miner));
            // Each negation is 1 for a read that holds an error, so the sum is the number of
            // failed reads.
            co_return !a + !b + !c + !d + !e + !f;
        }(),
        2);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(logins(3) - before, 1);
}

TEST_F(BraiinsFarm, AnExpiredLoginLogsInOnceWithAnEmptyCookieStore) {
    // The checks below address requests by position, so the miner's log must start empty.
    clearRequests(5);
    const auto ok = runCoroutine([&]() -> asio::awaitable<bool> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 5);
        auto first = co_await cgminer::braiinsGetMacAddress(*miner);
        // Moves the end of the session into the past, so the next read finds it expired without
        // the test having to wait.
        cgminer::braiinsSession(*miner).setExpires(std::chrono::system_clock::now() - 1s);
        // This read has to log in again; the third one must then use that new session as it is.
        auto second = co_await cgminer::braiinsGetMacAddress(*miner);
        auto third = co_await cgminer::braiinsGetMacAddress(*miner);
        co_return first&& second&& third;
    }());
    EXPECT_TRUE(ok);
    const auto requests = graphqlRequests(5);
    ASSERT_EQ(requests.size(), 5u);  // login, read, login, read, read
    const auto sent = loginsIn(requests);
    ASSERT_EQ(sent.size(), 2u);
    // The renewal starts from an empty cookie store: the old session's cookie is not sent.
    EXPECT_FALSE(sent[1]["headers"].contains("cookie"));
    // Positions follow the sequence above: request 1 is the read of the first session, 3 and 4 are
    // the reads after the renewal. Those two must carry the same cookie, and it must differ from
    // the first.
    const auto firstCookie = requests[1]["headers"]["cookie"];
    EXPECT_TRUE(firstCookie.is_string());
    EXPECT_EQ(requests[3]["headers"]["cookie"], requests[4]["headers"]["cookie"]);
    EXPECT_NE(requests[3]["headers"]["cookie"], firstCookie);
}

// Two situations are played on one record: a refusal that a new login cures, and one that it does
// not. In the second the read must give up after one retry, or a miner that keeps refusing would
// be asked forever.
TEST_F(BraiinsFarm, UnauthorizedAccessGetsOneReLoginAndOneRetry) {
    const auto outcome = runCoroutine([&]() -> asio::awaitable<std::pair<bool, std::string>> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 7);
        auto first = co_await cgminer::braiinsGetMacAddress(*miner);
        // The miner forgets its sessions (as after a restart of its web service).
        patch(7, {{"sessions", nullptr}});
        // Leaves out the first login and read, so that the count afterwards covers the renewal
        // alone.
        clearRequests(7);
        auto renewed = co_await cgminer::braiinsGetMacAddress(*miner);
        // Expected to be 3: the refused read, the login, and the read repeated with the new
        // session.
        const auto afterRenewal = graphqlRequests(7).size();
        // The miner refuses the read and the retry after the new login outright.
        patch(7, {{"refuseRequests", 2}});
        clearRequests(7);
        auto refused = co_await cgminer::braiinsGetMacAddress(*miner);
        // Refusals that were not used up would hit later requests to this miner.
        patch(7, {{"refuseRequests", 0}});
        co_return std::pair{first && renewed && afterRenewal == 3,
                            refused ? "succeeded" : refused.error().message};
    }());
    EXPECT_TRUE(outcome.first);
    EXPECT_EQ(outcome.second, "Unauthorized access");
    // read (refused), login, read again (refused): one login, one retry, nothing more.
    const auto requests = graphqlRequests(7);
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_EQ(loginsIn(requests).size(), 1u);
}

// The password check and an ordinary read must both report the miner's own words, since either can
// be the first call to need the login.
TEST_F(BraiinsFarm, AWrongPasswordIsRefusedWithTheMinersMessage) {
    const auto answers = runCoroutine([&]() -> asio::awaitable<std::vector<std::string>> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 9, "wrong");
        auto check = co_await miner->CheckPassword();
        auto read = co_await cgminer::braiinsGetMacAddress(*miner);
        // The model name needs no login.
        auto model = co_await miner->GetDeviceType();
        // Successes become marker words, so that a call that wrongly succeeds shows up in the
        // comparison as "true" or "read".
        co_return std::vector<std::string>{check ? "true" : check.error().message,
                                           read ? "read" : read.error().message,
                                           model.value_or("failed")};
    }());
    EXPECT_EQ(answers,
              (std::vector<std::string>{"Invalid username or password",
                                        "Invalid username or password", "Antminer S19j Pro"}));
    // A new record with the right password is accepted by the same miner, so the refusals above
    // came from the password.
    const auto good = runCoroutine([&]() -> asio::awaitable<common::Result<bool>> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 9);
        co_return co_await miner->CheckPassword();
    }());
    EXPECT_EQ(good, true);
}

TEST_F(BraiinsFarm, ARebootClosesTheLoginUntilItsGraceEnds) {
    struct Outcome {
        common::Status reboot;
        common::Result<std::string> during, after;
        std::size_t requestsDuring = 0;
        int loginsAfter = 0;
    };
    const auto o = runCoroutine([&]() -> asio::awaitable<Outcome> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 11);
        Outcome o;
        o.reboot = co_await miner->RebootDevice();
        // The reboot sends requests of its own; without this they would be counted as sent during
        // the grace.
        clearRequests(11);
        // Must fail without reaching the miner: the count taken next has to be 0.
        o.during = co_await cgminer::braiinsGetMacAddress(*miner);
        o.requestsDuring = graphqlRequests(11).size();
        // The 20 seconds have passed.
        const int before = logins(11);
        // The session's expiry time also marks the end of the grace after a reboot, so moving it
        // into the past reopens the login without waiting.
        cgminer::braiinsSession(*miner).setExpires(std::chrono::system_clock::now() - 1s);
        o.after = co_await cgminer::braiinsGetMacAddress(*miner);
        o.loginsAfter = logins(11) - before;
        co_return o;
    }());
    EXPECT_TRUE(o.reboot.has_value());
    // The text has the form of a failed HTTP request although none was sent, so callers see the
    // same kind of error as for a miner that does not answer.
    EXPECT_EQ(o.during, std::unexpected(common::Error{"Post \"http://" + address(11) +
                                                      "/graphql\": context canceled"}));
    EXPECT_EQ(o.requestsDuring, 0u);
    EXPECT_TRUE(o.after.has_value());
    EXPECT_EQ(o.loginsAfter, 1);
}

TEST_F(BraiinsFarm, AFailingGraphqlApiIsAnErrorNeverEmptyData) {
    struct Case {
        Json change;
        std::string error;  // what each read fails with; a prefix for the time-out
    };
    // The API fails in three ways: an HTTP error status, an error inside the GraphQL answer, and
    // an answer that comes too late. The last one is compared only up to the URL.
    const Case cases[] = {
        {{{"graphqlStatus", 500}}, "Post \"http://" + address(14) + "/graphql\": status 500"},
        {{{"graphqlErrors", {"internal error"}}}, "internal error"},
        {{{"fault", {{"kind", "slow"}, {"delayMs", 2500}, {"port", "web"}}}},
         "Post \"http://" + address(14) + "/graphql\": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change.dump());
        patch(14, c.change);
        const auto errors = runCoroutine([&]() -> asio::awaitable<std::vector<std::string>> {
            auto executor = co_await asio::this_coro::executor;
            // The limit of 1 s is below the 2.5 s delay of the slow case, so that case ends in a
            // time-out.
            auto miner = record(executor, 14, "root", 1s);
            std::vector<std::string> errors;
            auto chains = co_await miner->GetChains();
            // A read that wrongly succeeds adds a word that does not start with the expected
            // error, so the check after the loop catches it.
            errors.push_back(chains ? "boards" : chains.error().message);
            auto network = co_await miner->GetNetworkStats();
            errors.push_back(network ? "network" : network.error().message);
            auto led = co_await miner->GetLedInfo();
            errors.push_back(led ? "led" : led.error().message);
            auto log = co_await miner->GetKernelLog();
            errors.push_back(log ? "log" : log.error().message);
            co_return errors;
        }());
        // Setting these to null removes the faults, so the next case meets only its own.
        patch(14, {{"graphqlStatus", nullptr}, {"graphqlErrors", nullptr}, {"fault", nullptr}});
        for (const auto& error : errors) {
            EXPECT_TRUE(error.starts_with(c.error)) << error;
        }
    }
}

}  // namespace
}  // namespace braiins_test
