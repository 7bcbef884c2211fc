// Braiins OS 25.07 against simulated miners: which API detection picks, and the token login:
// one for many operations, one re-login and one retry for a token the miner no longer knows,
// and one refused login for many operations with a wrong password.

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <future>

#include "braiins_rest_farm.h"
#include "device/cgminer/braiins/braiins.h"

namespace braiins_test {
namespace {

using testing_support::runCoroutine;

struct Detected {
    cgminer::FunctionTable table;
    common::Result<std::string> model;
    common::Result<bool> password;
};

Detected detect(std::string host, std::string password) {
    return runCoroutine([&]() -> asio::awaitable<Detected> {
        std::string user = "root";
        auto built = co_await cgminer::NewCGMiner(std::move(host), 4028, std::move(user),
                                                  std::move(password), 5s, 5s);
        Detected found{built->table(), std::string(), false};
        found.model = co_await built->GetDeviceType();
        found.password = co_await built->CheckPassword();
        co_return found;
    }());
}

TEST_F(BraiinsRestFarm, DetectionPicksRestFor2507AndGraphqlFor2409) {
    struct Case {
        const char* name;
        int miner;
        Json patch;  // switches of the simulated miner for this case
        std::string password;
        cgminer::FunctionTable table;
        std::string model;          // or the model read's error
        std::string passwordCheck;  // "" when the password is right
    };
    const Case cases[] = {
        {"25.07", 1, Json::object(), "root", cgminer::braiinsRestColumn(true), "Antminer S19 XP",
         ""},
        {"24.09", 5, Json::object(), "root", cgminer::braiinsColumn(), "Antminer S19j Pro", ""},
        // The REST API refuses the password: it is there all the same, and the model comes
        // from GraphQL, which needs no login for it.
        {"25.07, wrong password", 2, Json::object(), "wrong", cgminer::braiinsRestColumn(true),
         "Antminer S19 XP", "Invalid username or password"},
        {"25.07 without GraphQL",
         3,
         {{"graphqlStatus", 404}},
         "root",
         cgminer::braiinsRestColumn(false),
         "Antminer S19 XP",
         ""},
        {"neither API answers in its form",
         4,
         {{"graphqlStatus", 500}, {"restStatus", 503}},
         "root",
         cgminer::braiinsUnansweredColumn(),
         "Braiins OS answers neither its REST API (Service Unavailable) nor GraphQL (Post "
         "\"http://127.0.15.43/graphql\": status 500)",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        patch(c.miner, c.patch);
        clearRequests(c.miner);
        const auto detected = detect(address(c.miner), c.password);
        EXPECT_TRUE(detected.table == c.table);
        EXPECT_EQ(detected.model ? *detected.model : detected.model.error().message, c.model);
        if (c.passwordCheck.empty()) {
            EXPECT_EQ(detected.password.value_or(false),
                      c.table != cgminer::braiinsUnansweredColumn());
        } else {
            EXPECT_EQ(detected.password, std::unexpected(common::Error{c.passwordCheck}));
        }
        patch(c.miner, {{"graphqlStatus", nullptr}, {"restStatus", nullptr}});
    }
    // A 24.09 miner is asked its release and nothing of the Braiins OS REST API (the one request
    // is detection's VNish probe).
    EXPECT_EQ(restRequests(5), std::vector<std::string>{"GET info 404"});
}

TEST_F(BraiinsRestFarm, OneLoginServesManyOperations) {
    patch(6, {{"restTokens", nullptr}});
    const int before = restLogins(6);
    const auto answered = runCoroutine([&]() -> asio::awaitable<int> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = restRecord(executor, 6);
        int ok = 0;
        for (int round = 0; round < 3; ++round) {
            auto mac = co_await miner->GetMacAddress();
            auto fans = co_await miner->GetFans();
            ok += mac.has_value() + fans.has_value();
        }
        co_return ok;
    }());
    EXPECT_EQ(answered, 6);
    EXPECT_EQ(restLogins(6) - before, 1);
}

// The miner forgets its tokens (as after a restart of its web service): the next request is
// refused outright, the driver logs in once and repeats the request once.
TEST_F(BraiinsRestFarm, AStaleTokenGetsOneLoginAndOneRetry) {
    const auto [first, second, requests] = runCoroutine(
        [&]()
            -> asio::awaitable<std::tuple<common::Result<std::string>, common::Result<std::string>,
                                          std::vector<std::string>>> {
            auto executor = co_await asio::this_coro::executor;
            auto miner = restRecord(executor, 7);
            auto before = co_await miner->GetMacAddress();
            patch(7, {{"restTokens", nullptr}});
            clearRequests(7);
            auto after = co_await miner->GetMacAddress();
            co_return std::tuple{before, after, restRequests(7)};
        }());
    EXPECT_EQ(first, state(7)["mac"].get<std::string>());
    EXPECT_EQ(second, first);
    EXPECT_EQ(requests, (std::vector<std::string>{"GET miner/details 401", "POST auth/login 200",
                                                  "GET miner/details 200"}));
}

TEST_F(BraiinsRestFarm, OperationsStartedTogetherShareOneLogin) {
    struct Case {
        const char* name;
        std::string password;
        Json before;  // the miner's tokens before the operations
        int logins;
        std::size_t answered;
    };
    const Case cases[] = {
        {"a first login", "root", nullptr, 1, 20},
        {"a wrong password", "wrong", nullptr, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        patch(8, {{"restTokens", c.before}});
        const int before = restLogins(8);
        const auto answered = runCoroutine([&]() -> asio::awaitable<std::size_t> {
            auto executor = co_await asio::this_coro::executor;
            auto miner = restRecord(executor, 8, true, c.password);
            std::vector<std::future<common::Result<std::string>>> reads;
            for (int i = 0; i < 20; ++i) {
                reads.push_back(asio::co_spawn(executor, cgminer::braiinsRestGetMacAddress(*miner),
                                               asio::use_future));
            }
            std::size_t ok = 0;
            for (auto& read : reads) {
                while (read.wait_for(0s) != std::future_status::ready) {
                    asio::steady_timer tick(executor, 5ms);
                    co_await tick.async_wait(asio::use_awaitable);
                }
                ok += read.get().has_value();
            }
            co_return ok;
        }());
        EXPECT_EQ(answered, c.answered);
        EXPECT_EQ(restLogins(8) - before, c.logins);
    }
}

// Several operations meet the same stale token: one of them logs in again, the others take its
// token.
TEST_F(BraiinsRestFarm, AStaleTokenMetByManyOperationsCostsOneLogin) {
    const auto [answered, logins] = runCoroutine([&]() -> asio::awaitable<std::pair<int, int>> {
        auto executor = co_await asio::this_coro::executor;
        auto miner = restRecord(executor, 9);
        auto warm = co_await miner->GetFans();
        patch(9, {{"restTokens", nullptr}});
        const int before = restLogins(9);
        using namespace asio::experimental::awaitable_operators;
        auto a = cgminer::braiinsRestGetFans(*miner);
        auto b = cgminer::braiinsRestGetMacAddress(*miner);
        auto c = cgminer::braiinsRestPools(*miner);
        auto [fans, mac, pools] = co_await (std::move(a) && std::move(b) && std::move(c));
        co_return std::pair{
            warm.has_value() + fans.has_value() + mac.has_value() + pools.has_value(),
            restLogins(9) - before};
    }());
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(logins, 1);
}

}  // namespace
}  // namespace braiins_test
