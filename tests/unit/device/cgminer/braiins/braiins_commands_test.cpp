// Braiins OS commands without settings against simulated miners: mining controls, the fault
// light, the password and the pools.

#include "braiins_farm.h"
#include "device/cgminer/braiins/braiins.h"

namespace braiins_test {
namespace {

using testing_support::runCoroutine;

TEST_F(BraiinsFarm, MiningControlsAnswerTheMinersErrorsAndCloseTheLoginWhereTheyShould) {
    struct Case {
        const char* command;
        interfaces::StatusTask (*run)(cgminer::Cgminer&);
        const char* error;  // answered by the miner; "" for none
        bool loginClosed;
        bool mining;  // afterwards
    };
    const Case cases[] = {
        {"stop", &cgminer::braiinsStopMining, "", true, false},
        {"start", &cgminer::braiinsStartMining, "", false, true},
        {"restart", &cgminer::braiinsRebootMiner, "bosminer is busy", true, true},
        {"start", &cgminer::braiinsStartMining, "cannot start now", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.error);
        patch(13, {{"answerErrors", *c.error ? Json{{c.command, c.error}} : Json::object()}});
        const auto [status, readAfter] =
            runCoroutine([&]() -> asio::awaitable<std::pair<common::Status, bool>> {
                auto executor = co_await asio::this_coro::executor;
                auto miner = record(executor, 13);
                auto status = co_await c.run(*miner);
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
        seen.push_back(on && state(2)["faultLight"] == true);
        auto off = co_await miner->LedOff();
        seen.push_back(off && state(2)["faultLight"] == false);
        // Toggling never turns the light off.
        auto toggled = co_await miner->ToggleLed();
        seen.push_back(toggled && state(2)["faultLight"] == true);
        auto again = co_await miner->ToggleLed();
        seen.push_back(again && state(2)["faultLight"] == true);
        auto read = co_await miner->GetLedInfo();
        seen.push_back(read.value_or(false) && miner->ledStatus());
        co_await miner->LedOff();
        co_return seen;
    }());
    EXPECT_EQ(lights, (std::vector<bool>{true, true, true, true, true}));
}

TEST_F(BraiinsFarm, APasswordChangeLogsInWithTheNewPasswordAndKeepsIt) {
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
        auto read = co_await cgminer::braiinsGetMacAddress(*miner);
        o.closedAfter = !read.has_value();
        o.check = co_await miner->CheckPassword();
        co_return o;
    }());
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

    const auto missing = runCoroutine([&]() -> asio::awaitable<common::Status> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = record(executor, 4);
        auto command = request("change_password", R"({"new":5})");
        co_return co_await miner->ChangePassword(std::move(command));
    }());
    EXPECT_EQ(missing, std::unexpected(common::Error{"newPassword not found in config"}));
}

Json poolsOf(const Json& served) {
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
    patch(8, {{"answerErrors", Json::object()}});
    EXPECT_EQ(locked, std::unexpected(common::Error{"group is locked"}));
    EXPECT_EQ(poolsOf(state(8)), before);
}

}  // namespace
}  // namespace braiins_test
