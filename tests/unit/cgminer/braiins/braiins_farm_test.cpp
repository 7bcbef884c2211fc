// The Braiins OS family against simulated miners: detection and every read, the login (one for
// many operations, renewal, "Unauthorized access", the close after a reboot), and every command
// changing the simulated miner.

#include "braiins_farm.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <regex>

#include "device/cgminer/braiins/braiins.h"

namespace braiins_test {

// The farm is a static member, so the tests of the suite share its simulated miners and whatever
// an earlier test patched into them. The tests therefore mostly keep to a miner number of their
// own, undo their patches, and compare counters as differences.
std::unique_ptr<testing_support::FarmsimProcess> BraiinsFarm::farm_;

namespace {

using interfaces::ControlRequest;
using testing_support::runCoroutine;

// The config text must be valid JSON, since parse throws on anything else. The text "null" is
// valid and gives a null config, which the network cases use.
ControlRequest request(const char* action, const char* config) {
    return {action, Json::parse(config)};
}

// The login mutations among the requests.
std::vector<Json> loginsIn(const std::vector<Json>& requests) {
    // A login is recognised by the text of its GraphQL body. The order of the requests is kept, so
    // the first element is the earliest login.
    std::vector<Json> found;
    for (const auto& entry : requests) {
        if (entry["body"].get<std::string>().find("auth{login") != std::string::npos) {
            found.push_back(entry);
        }
    }
    return found;
}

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
    // Both switches are turned on so that the led and cooling reads have to return true; a read
    // that fell back to false would be noticed.
    patch(1, {{"immersionMode", true}, {"faultLight", true}});
    // The login counter runs on across tests, and miner 1 serves several of them, so the test
    // compares the count before with the count after.
    const int before = logins(1);
    // The lambda is called at once and its coroutine captures by reference. That holds because the
    // closure lives to the end of this full expression and runCoroutine returns the result after
    // the coroutine has finished. Storing the coroutine and running it later would leave it with
    // dangling captures.
    const auto r = runCoroutine([&]() -> asio::awaitable<Readings> {
        std::string host = address(1), user = "root", password = "root";
        auto miner = co_await cgminer::NewCGMiner(std::move(host), 4028, std::move(user),
                                                  std::move(password), 5s, 5s);
        Readings r;
        // Detection is judged by the function table the new miner was given: it must be the
        // Braiins column itself, not one that merely answers alike.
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
    // The switches go back before the first assertion, because a failing ASSERT leaves the test at
    // once and would skip a reset placed further down.
    patch(1, {{"immersionMode", false}, {"faultLight", false}});
    const auto served = state(1);

    EXPECT_TRUE(r.braiinsTable);
    EXPECT_EQ(r.firmware, "BOSer boser-buildroot 0.1.0-75912fc7");
    EXPECT_EQ(r.model, "Antminer S19j Pro");
    EXPECT_EQ(r.mac, served["mac"].get<std::string>());
    // 1w 1d 7h 20m is 604800 + 86400 + 25200 + 1200 = 717600 seconds. The seconds part is left
    // open, as it depends on the moment of the read. A failed read becomes an empty string, which
    // does not match.
    EXPECT_TRUE(std::regex_match(r.uptime.value_or(""), std::regex("1w 1d 7h 20m \\d+s")))
        << r.uptime.value_or("");
    EXPECT_EQ(r.kernelLog,
              "bosminer: started, boser-buildroot 0.1.0-75912fc7\n"
              "bosminer: pool 0 connected");
    EXPECT_EQ(r.systemLog, "IC078 boser: system up\nIC078 boser: network configured");
    EXPECT_EQ(r.profile, R"({"Braiins":{"ProfileData":"Tuning individual chips"}})");
    ASSERT_TRUE(r.chains.has_value());
    // The size is asserted and not just expected, since at(2) below would throw on a shorter list.
    ASSERT_EQ(r.chains->size(), 3u);
    EXPECT_EQ(r.chains->at(2),
              (interfaces::Chain{2, 74457.706f, 1344.9f, 611.121011f, 3572.0f / 3, 0, 52, 67}));
    EXPECT_EQ(r.network, (interfaces::NetworkConfig{"IC078", true, address(1), "", "", ""}));
    EXPECT_EQ(r.fans, (std::vector<std::int64_t>{6414, 6414, 6354, 6324}));
    ASSERT_TRUE(r.errors.has_value());
    // The result has two layers: a read that succeeded, and an optional list inside it. A miner
    // without errors must give a list that is present and empty, not a missing one.
    EXPECT_EQ(*r.errors, std::optional<std::vector<std::string>>(std::vector<std::string>{}));
    EXPECT_EQ(r.led, true);
    EXPECT_EQ(r.cooling, true);
    EXPECT_EQ(r.mining, true);
    ASSERT_TRUE(r.pools.has_value());
    ASSERT_EQ(r.pools->size(), 2u);
    EXPECT_EQ(r.pools->at(0).URL, "stratum+tcp://example.pool.com:3333");
    EXPECT_EQ(r.pools->at(0).Accepted, 111393);
    // Chips are the one read expected to fail here, and with this exact message.
    EXPECT_EQ(r.chips, std::unexpected(common::Error{"braiinsGetChips not implemented"}));
    // Eleven GraphQL reads, one login (the model name needs none).
    EXPECT_EQ(logins(1) - before, 1);
}

// The six reads start together on a record that has not logged in yet, so each of them finds no
// login. They must wait for one shared login; a login per read would make the difference below 6
// instead of 1.
TEST_F(BraiinsFarm, ConcurrentReadsOfOneRecordShareOneLogin) {
    const int before = logins(3);
    const auto failures = runCoroutine(
        [&]() -> asio::awaitable<int> {
            using namespace asio::experimental::awaitable_operators;
            auto executor = co_await asio::this_coro::executor;
            auto miner = record(executor, 3);
            // The && of two awaitables runs both concurrently and finishes when both are done. A
            // read that fails returns its error as a value, so it does not cancel the others as an
            // exception would, and the six results arrive together.
            auto [a, b, c, d, e, f] = co_await (
                miner->GetMacAddress() && cgminer::braiinsGetChains(*miner) &&
                cgminer::braiinsGetNetworkStats(*miner) && cgminer::braiinsGetErrorCodes(*miner) &&
                cgminer::braiinsGetLedInfo(*miner) && cgminer::braiinsGetCooling(*miner));
            // Each ! is 1 for a result that holds an error, so the sum is the number of failed
            // reads, from 0 to 6. A led or cooling read that holds false still counts as a
            // success.
            co_return !a + !b + !c + !d + !e + !f;
        }(),
        2);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(logins(3) - before, 1);
}

TEST_F(BraiinsFarm, AnExpiredLoginLogsInOnceWithAnEmptyCookieStore) {
    // The request log is emptied first because the checks below address requests by their
    // position.
    clearRequests(5);
    const auto ok = runCoroutine([&]() -> asio::awaitable<bool> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 5);
        auto first = co_await cgminer::braiinsGetMacAddress(*miner);
        // Moving the expiry into the past ends the login on the record's side without any waiting.
        // The miner itself still knows the old session, so the second login comes from the
        // record's own clock check and not from a refusal.
        miner->setExpires(std::chrono::system_clock::now() - 1s);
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
    // By position, request 1 is the read under the first login, and 3 and 4 are the reads under
    // the second. The last two must carry the same cookie, which shows that the third read logged
    // in no further, and it must differ from the first one.
    const auto firstCookie = requests[1]["headers"]["cookie"];
    EXPECT_TRUE(firstCookie.is_string());
    EXPECT_EQ(requests[3]["headers"]["cookie"], requests[4]["headers"]["cookie"]);
    EXPECT_NE(requests[3]["headers"]["cookie"], firstCookie);
}

TEST_F(BraiinsFarm, UnauthorizedAccessGetsOneReLoginAndOneRetry) {
    const auto outcome = runCoroutine([&]() -> asio::awaitable<std::pair<bool, std::string>> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 7);
        // This read makes the login that the miner is then told to forget. The record goes on
        // believing in it, so the next read is sent with a dead session.
        auto first = co_await cgminer::braiinsGetMacAddress(*miner);
        // The miner forgets its sessions (as after a restart of its web service).
        patch(7, {{"sessions", nullptr}});
        clearRequests(7);
        auto renewed = co_await cgminer::braiinsGetMacAddress(*miner);
        // Three requests are expected: the refused read, the new login and the repeated read. The
        // count is taken here because the log is cleared again for the second half.
        const auto afterRenewal = graphqlRequests(7).size();
        // Sessions that end at once: the retry after the new login is refused again.
        patch(7, {{"sessions", nullptr}, {"sessionLifetimeMs", 1}});
        clearRequests(7);
        // A session of 1 ms is over before the repeated read arrives, so that one is refused too.
        // The error must then be handed to the caller; trying again for as long as the miner
        // refuses would not end here.
        auto refused = co_await cgminer::braiinsGetMacAddress(*miner);
        // The lifetime goes back to 3600000 ms, one hour, so that later sessions on this miner
        // last.
        patch(7, {{"sessionLifetimeMs", 3600000}});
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

// The refusal must reach the caller in the miner's own words, both from the password check and
// from a read that needs a login.
TEST_F(BraiinsFarm, AWrongPasswordIsRefusedWithTheMinersMessage) {
    const auto answers = runCoroutine([&]() -> asio::awaitable<std::vector<std::string>> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 9, "wrong");
        auto check = co_await miner->CheckPassword();
        auto read = co_await cgminer::braiinsGetMacAddress(*miner);
        // The model name needs no login.
        auto model = co_await miner->GetDeviceType();
        // The check is tested for holding a value, not for the value it holds. A wrong password
        // thus has to come back as an error; a result holding false would appear as "true" in the
        // list and fail the comparison.
        co_return std::vector<std::string>{check ? "true" : check.error().message,
                                           read ? "read" : read.error().message,
                                           model.value_or("failed")};
    }());
    EXPECT_EQ(answers,
              (std::vector<std::string>{"Invalid username or password",
                                        "Invalid username or password", "Antminer S19j Pro"}));
    // The same miner accepts the default password, so the refusals above came from the password
    // and not from the state of the miner.
    const auto good = runCoroutine([&]() -> asio::awaitable<common::Result<bool>> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 9);
        co_return co_await miner->CheckPassword();
    }());
    EXPECT_EQ(good, true);
}

// After a reboot the record refuses reads by itself for a while. The test looks at both ends: a
// read inside that time sends nothing, and the first read after it logs in again.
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
        // The log is cleared after the reboot command, so that the login and the command itself do
        // not count among the requests of the blocked read.
        clearRequests(11);
        o.during = co_await cgminer::braiinsGetMacAddress(*miner);
        o.requestsDuring = graphqlRequests(11).size();
        // The 20 seconds have passed.
        const int before = logins(11);
        // The closed period is kept in the same expiry time as a normal login, so setting it to
        // the past ends the 20 seconds at once. The login count was taken just before, which
        // leaves the last read alone in the difference.
        miner->setExpires(std::chrono::system_clock::now() - 1s);
        o.after = co_await cgminer::braiinsGetMacAddress(*miner);
        o.loginsAfter = logins(11) - before;
        co_return o;
    }());
    EXPECT_TRUE(o.reboot.has_value());
    // The message has the form of a cancelled HTTP request although no request was sent, as the
    // zero below confirms. The address in it is that of this miner.
    EXPECT_EQ(o.during, std::unexpected(common::Error{"Post \"http://" + address(11) +
                                                      "/graphql\": context canceled"}));
    EXPECT_EQ(o.requestsDuring, 0u);
    EXPECT_TRUE(o.after.has_value());
    EXPECT_EQ(o.loginsAfter, 1);
}

TEST_F(BraiinsFarm, MiningControlsAnswerTheMinersErrorsAndCloseTheLoginWhereTheyShould) {
    // One row is one command with the answer the miner is set to give. The run pointer allows the
    // three commands to go through the same steps.
    struct Case {
        const char* command;
        interfaces::StatusTask (*run)(cgminer::Cgminer&);
        const char* error;  // answered by the miner; "" for none
        bool loginClosed;
        bool mining;  // afterwards
    };
    // The rows run in order on one miner and build on each other: stop leaves it not mining, start
    // brings it back, and the two refused commands leave it mining. The refused restart still
    // closes the login, while start keeps it open whether it succeeds or not.
    const Case cases[] = {
        {"stop", &cgminer::braiinsStopMining, "", true, false},
        {"start", &cgminer::braiinsStartMining, "", false, true},
        {"restart", &cgminer::braiinsRebootMiner, "bosminer is busy", true, true},
        {"start", &cgminer::braiinsStartMining, "cannot start now", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.error);
        // A row without an error sends an empty object, which also clears the refusal of an
        // earlier row. A row with one refuses just the command named in it.
        patch(13, {{"answerErrors", *c.error ? Json{{c.command, c.error}} : Json::object()}});
        const auto [status, readAfter] =
            runCoroutine([&]() -> asio::awaitable<std::pair<common::Status, bool>> {
                auto executor = co_await asio::this_coro::executor;
                // Each row works with a login of its own, so the login closed by stop does not
                // block the start that follows.
                auto miner = record(executor, 13);
                auto status = co_await c.run(*miner);
                // The read goes through the same record as the command, which makes its success or
                // failure the sign of whether the command closed the login.
                auto read = co_await cgminer::braiinsGetMacAddress(*miner);
                co_return std::pair{status, read.has_value()};
            }());
        if (*c.error) {
            EXPECT_EQ(status, std::unexpected(common::Error{c.error}));
        } else {
            EXPECT_TRUE(status.has_value()) << status.error().message;
        }
        EXPECT_EQ(readAfter, !c.loginClosed);
        EXPECT_EQ(state(13)["mining"], c.mining);
    }
    patch(13, {{"answerErrors", Json::object()}});
}

TEST_F(BraiinsFarm, TheFaultLightFollowsEachCommand) {
    const auto lights = runCoroutine([&]() -> asio::awaitable<std::vector<bool>> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 2);
        std::vector<bool> seen;
        auto on = co_await miner->LedOn();
        // Each entry needs both a successful command and the light as the miner holds it, so a
        // command that reports success without effect gives false.
        seen.push_back(on && state(2)["faultLight"] == true);
        auto off = co_await miner->LedOff();
        seen.push_back(off && state(2)["faultLight"] == false);
        // Toggling never turns the light off.
        auto toggled = co_await miner->ToggleLed();
        seen.push_back(toggled && state(2)["faultLight"] == true);
        // The second toggle meets a light that is already on, the case in which a real toggle
        // would turn it off.
        auto again = co_await miner->ToggleLed();
        seen.push_back(again && state(2)["faultLight"] == true);
        auto read = co_await miner->GetLedInfo();
        // The value read from the miner and the state kept in the record must both say on.
        // value_or(false) turns a failed read into a failed entry.
        seen.push_back(read.value_or(false) && miner->ledStatus());
        // The light is switched off again for whoever uses this miner next; the outcome does not
        // enter the list.
        co_await miner->LedOff();
        co_return seen;
    }());
    EXPECT_EQ(lights, (std::vector<bool>{true, true, true, true, true}));
}

TEST_F(BraiinsFarm, APasswordChangeLogsInWithTheNewPasswordAndKeepsIt) {
    // First the miner refuses the change. The record must then keep "root", because a record that
    // had already taken the new password could not log in any more.
    patch(4, {{"answerErrors", {{"setPassword", "password too weak"}}}});
    const auto refused =
        runCoroutine([&]() -> asio::awaitable<std::pair<common::Status, std::string>> {
            auto executor = co_await asio::this_coro::executor;
            auto miner = record(executor, 4);
            auto command = request("change_password", R"({"new":"n3w"})");
            auto status = co_await miner->ChangePassword(std::move(command));
            co_return std::pair{status, miner->password()};
        }());
    EXPECT_EQ(refused.first, std::unexpected(common::Error{"password too weak"}));
    EXPECT_EQ(refused.second, "root");
    patch(4, {{"answerErrors", Json::object()}});

    // Clearing here leaves the logins of the refused attempt out of the count of three below.
    clearRequests(4);
    struct Outcome {
        common::Status change;
        std::string recordPassword;
        bool closedAfter = false;
        common::Result<bool> check;
    };
    const auto o = runCoroutine([&]() -> asio::awaitable<Outcome> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 4);
        Outcome o;
        auto command = request("change_password", R"({"new":"n3w"})");
        o.change = co_await miner->ChangePassword(std::move(command));
        o.recordPassword = miner->password();
        // After the change the login is closed, so this read is expected to fail even though the
        // record already holds the right password. It adds no login to the log.
        auto read = co_await cgminer::braiinsGetMacAddress(*miner);
        o.closedAfter = !read.has_value();
        // The password check logs in by itself and is not held back by the closed login, which
        // accounts for the third login.
        o.check = co_await miner->CheckPassword();
        co_return o;
    }());
    // The miner gets its old password back before the assertions. The records made by later calls
    // start from "root" and could not log in otherwise.
    patch(4, {{"password", "root"}});
    EXPECT_TRUE(o.change.has_value()) << o.change.error().message;
    EXPECT_EQ(o.recordPassword, "n3w");
    EXPECT_TRUE(o.closedAfter);
    EXPECT_EQ(o.check, true);
    // Logins: the first (old password), after the change (new), the check (new).
    const auto sent = loginsIn(graphqlRequests(4));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[0]["body"].get<std::string>().find(R"("password":"root")"), std::string::npos);
    EXPECT_NE(sent[1]["body"].get<std::string>().find(R"("password":"n3w")"), std::string::npos);
    EXPECT_NE(sent[2]["body"].get<std::string>().find(R"("password":"n3w")"), std::string::npos);

    // A new password that is a number is reported as not found, the same as if the key held
    // nothing usable.
    const auto missing = runCoroutine([&]() -> asio::awaitable<common::Status> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 4);
        auto command = request("change_password", R"({"new":5})");
        co_return co_await miner->ChangePassword(std::move(command));
    }());
    EXPECT_EQ(missing, std::unexpected(common::Error{"newPassword not found in config"}));
}

Json poolsOf(const Json& served) {
    // Starting from an array makes a miner without pools give [] and not null. The flat list keeps
    // the order of groups and pools, so comparing two of them also compares the order, the group
    // and the passwords.
    Json pools = Json::array();
    for (const auto& group : served["groups"]) {
        for (const auto& pool : group["pools"]) {
            pools.push_back({{"group", group["id"]},
                             {"url", pool["url"]},
                             {"user", pool["user"]},
                             {"password", pool["password"]}});
        }
    }
    return pools;
}

// The old pools sit in two groups, so the change has to look for them in both, while the new ones
// all go to group 0. The "pass" of the config arrives as "password" on the miner.
TEST_F(BraiinsFarm, NewPoolsReplaceTheOldOnesInGroupZero) {
    // The 22.08 miner has two groups of one pool each.
    const auto before = poolsOf(state(6));
    ASSERT_EQ(before.size(), 2u);
    clearRequests(6);
    const auto status = runCoroutine([&]() -> asio::awaitable<common::Status> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 6);
        auto command = request("change_miner_config", R"({"pools":[
            {"url":"stratum+tcp://a.pool:3333","user":"w.1","pass":"x1"},
            {"url":"stratum+tcp://b.pool:3333","user":"w.2","pass":"x2"},
            {"url":"stratum+tcp://c.pool:3333","user":"w.3","pass":"x3"}]})");
        co_return co_await miner->ChangeMinerConfig(std::move(command));
    }());
    EXPECT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(poolsOf(state(6)), Json::parse(R"([
        {"group":"0","url":"stratum+tcp://a.pool:3333","user":"w.1","password":"x1"},
        {"group":"0","url":"stratum+tcp://b.pool:3333","user":"w.2","password":"x2"},
        {"group":"0","url":"stratum+tcp://c.pool:3333","user":"w.3","password":"x3"}])"));
    // login, groups, three additions, then the two removals
    std::vector<std::string> steps;
    // The chain of tests names a request by the first text it finds, and whatever matches none of
    // them counts as "groups". The additions must come before the removals: the miner goes from 2
    // pools to 5 and then to 3, and is at no point without a pool.
    for (const auto& entry : graphqlRequests(6)) {
        const auto body = entry["body"].get<std::string>();
        steps.push_back(body.find("auth{login") != std::string::npos   ? "login"
                        : body.find("addPool") != std::string::npos    ? "add"
                        : body.find("removePool") != std::string::npos ? "remove"
                                                                       : "groups");
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"login", "groups", "add", "add", "add", "remove",
                                               "remove"}));
}

TEST_F(BraiinsFarm, APoolTheMinerRefusesLeavesTheOldPoolsAndFails) {
    const auto before = poolsOf(state(8));
    struct Case {
        const char* config;
        const char* error;
    };
    // An empty list and a missing key give the same message, while an entry without "pass" is a
    // format error. In each case the change must fail before any old pool is removed.
    const Case cases[] = {
        {R"({"pools":[{"url":"no url at all","user":"w","pass":"x"}]})", "invalid pool URL"},
        {R"({"pools":[]})", "invalid or missing pools configuration"},
        {R"({"pools":[{"url":"stratum+tcp://a:1","user":"w"}]})",
         "invalid pool configuration format"},
        {"{}", "invalid or missing pools configuration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        const auto status = runCoroutine([&]() -> asio::awaitable<common::Status> {
            auto executor = co_await asio::this_coro::executor;
            auto miner = record(executor, 8);
            auto command = request("change_miner_config", c.config);
            co_return co_await miner->ChangeMinerConfig(std::move(command));
        }());
        EXPECT_EQ(status, std::unexpected(common::Error{c.error}));
        // The snapshot from the start serves each row, so a pool added or removed by one row would
        // also show in the ones after it.
        EXPECT_EQ(poolsOf(state(8)), before);
    }
    // A group the miner refuses (its AttributeError) fails the change as well.
    patch(8, {{"answerErrors", {{"group", "group is locked"}}}});
    const auto locked = runCoroutine([&]() -> asio::awaitable<common::Status> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 8);
        auto command = request("change_miner_config",
                               R"({"pools":[{"url":"stratum+tcp://a:1","user":"w","pass":"x"}]})");
        co_return co_await miner->ChangeMinerConfig(std::move(command));
    }());
    // The refusal is lifted before the comparison, and the pools are then read from the miner
    // itself.
    patch(8, {{"answerErrors", Json::object()}});
    EXPECT_EQ(locked, std::unexpected(common::Error{"group is locked"}));
    EXPECT_EQ(poolsOf(state(8)), before);
}

TEST_F(BraiinsFarm, NetworkChangesReachTheMiner) {
    struct Case {
        const char* config;
        const char* error;  // "" for success
        Json network;       // the miner's afterwards, null when unchanged
    };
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
        {R"({"protocol":"static","mask":"m"})", "ip is not a string", nullptr},
        {R"({"protocol":"ppp"})", "braiinsChangeNetworkConfig error: invalid protocol", nullptr},
        {"null", "braiinsChangeNetworkConfig error: invalid protocol", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        // The network is read anew for each row, because the successful rows change it and a
        // refused one must leave exactly what it found.
        const auto before = state(1)["network"];
        const auto status = runCoroutine([&]() -> asio::awaitable<common::Status> {
            auto executor = co_await asio::this_coro::executor;
            auto miner = record(executor, 1);
            auto command = request("change_network_config", c.config);
            co_return co_await miner->ChangeNetworkConfig(std::move(command));
        }());
        if (*c.error) {
            EXPECT_EQ(status, std::unexpected(common::Error{c.error}));
        } else {
            EXPECT_TRUE(status.has_value()) << status.error().message;
        }
        // A null network in the row stands for no change, so the state from just before the
        // command is expected instead.
        EXPECT_EQ(state(1)["network"], c.network.is_null() ? before : c.network);
    }
}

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
    // Each round refuses one mutation by its name. The message arrives just when the command
    // really used that mutation: setDhcp for DHCP and setStaticIp for a static address.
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
    patch(1, {{"answerErrors", Json::object()}});
}

TEST_F(BraiinsFarm, AStaticAddressChangeWithoutAnAnswerCountsAsDoneAfterTwoSeconds) {
    // The miner holds back its answer for 3500 ms, longer than the 2 seconds the command waits for
    // it.
    patch(10, {{"answerDelays", {{"setStaticIp", 3500}}}});
    const auto [status,
                waited] = runCoroutine([&]()
                                           -> asio::awaitable<std::pair<common::Status,
                                                                        std::chrono::nanoseconds>> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 10);
        // Without this read the login would fall into the measured time and blur the bounds below.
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
    // At least 2 s shows that the command gave the miner its time to answer; less than 3500 ms
    // shows that it returned before the answer could come.
    EXPECT_GE(waited, 2s);
    EXPECT_LT(waited, 3500ms);
    // The change went on after the wait and reached the miner.
    EXPECT_EQ(state(10)["network"]["mode"], "Static");
}

TEST_F(BraiinsFarm, TuningCommandsChangeOnlyWhatTheySet) {
    patch(12, {{"answerErrors", Json::object()}});
    // Each call makes its own record and sends one command. The changes are looked up in the state
    // of the miner, which outlives the record.
    const auto run = [&](const char* config) {
        return runCoroutine([&]() -> asio::awaitable<common::Status> {
            auto executor = co_await asio::this_coro::executor;
            auto miner = record(executor, 12);
            auto command = request("change_overclock", config);
            co_return co_await miner->ChangeOverclock(std::move(command));
        }());
    };
    // The hashrate target is remembered because setting a power target must leave it alone; a
    // command that sent the whole autotuning block would overwrite it.
    const auto hashrateBefore = state(12)["autotuning"]["hashrateTarget"];
    EXPECT_TRUE(run(R"({"command":"power_target","data":{"power":1200}})").has_value());
    auto served = state(12);
    EXPECT_EQ(served["autotuning"]["mode"], "POWER_TARGET");
    EXPECT_EQ(served["autotuning"]["powerTarget"], 1200);
    EXPECT_EQ(served["autotuning"]["hashrateTarget"], hashrateBefore);

    EXPECT_TRUE(
        run(R"({"command":"performance_scaling_power","data":{"powerStep":100,"minPowerTarget":1000}})")
            .has_value());
    // time_off follows the scaling command on purpose: it must clear shutdownEnabled and leave
    // enabled, powerStep 100 and minPowerTarget 1000 as the command before set them.
    EXPECT_TRUE(run(R"({"command":"time_off"})").has_value());
    served = state(12);
    EXPECT_EQ(served["performanceScaling"]["enabled"], true);
    EXPECT_EQ(served["performanceScaling"]["powerStep"], 100);
    EXPECT_EQ(served["performanceScaling"]["minPowerTarget"], 1000);
    EXPECT_EQ(served["performanceScaling"]["shutdownEnabled"], false);
    // The 1200 from the first command must survive both scaling commands.
    EXPECT_EQ(served["autotuning"]["powerTarget"], 1200);

    // The autotuner's refusal fails the command.
    EXPECT_EQ(run(R"({"command":"power_target","data":{"power":50}})"),
              std::unexpected(common::Error{"power target is out of range"}));
    patch(12, {{"answerErrors", {{"updateAutotuning", "autotuning is not licensed"}}}});
    EXPECT_EQ(run(R"({"command":"hashrate_target","data":{"hashrate":90}})"),
              std::unexpected(common::Error{"autotuning is not licensed"}));
    patch(12, {{"answerErrors", Json::object()}});
    // Neither refused command may have touched the target: 50 was out of range and the hashrate
    // command was rejected, so 1200 still stands.
    EXPECT_EQ(state(12)["autotuning"]["powerTarget"], 1200);
}

TEST_F(BraiinsFarm, AFailingGraphqlApiIsAnErrorNeverEmptyData) {
    struct Case {
        Json change;
        std::string error;  // what each read fails with; a prefix for the time-out
    };
    // The three rows fail at different levels: an HTTP status, an error inside a GraphQL answer,
    // and an answer that takes 2500 ms. The last message ends after the address because the text
    // that follows is left open.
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
            // The 1 s limit is what turns the delay of 2500 ms into a failure; with a limit above
            // the delay the slow row would get its answers.
            auto miner = record(executor, 14, "root", 1s);
            std::vector<std::string> errors;
            auto chains = co_await miner->GetChains();
            // A read that succeeds puts a word of its own in the list in place of a message. The
            // word does not start with the expected error, so the check fails and its output tells
            // which read returned data.
            errors.push_back(chains ? "boards" : chains.error().message);
            auto network = co_await miner->GetNetworkStats();
            errors.push_back(network ? "network" : network.error().message);
            auto led = co_await miner->GetLedInfo();
            errors.push_back(led ? "led" : led.error().message);
            auto log = co_await miner->GetKernelLog();
            errors.push_back(log ? "log" : log.error().message);
            co_return errors;
        }());
        // All three switches are reset whichever of them the row used, so that the next row meets
        // its own failure alone.
        patch(14, {{"graphqlStatus", nullptr}, {"graphqlErrors", nullptr}, {"fault", nullptr}});
        for (const auto& error : errors) {
            EXPECT_TRUE(error.starts_with(c.error)) << error;
        }
    }
}

}  // namespace
}  // namespace braiins_test
