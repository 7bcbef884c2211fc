// Tokens, settings and the log.

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "server/port_check.h"
#include "service_fixture.h"

namespace {

using nlohmann::json;
using server_test::kGoodToken;

// Each test begins with a running service and one stored token, which has id 1 in the fresh store.
// A test that changes `deps` has to call start() again, because the running service was built from
// the earlier values.
class SettingsEndpoints : public server_test::ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        start();
        storeToken(kGoodToken);
    }

    // A body that passes without clamping. Both `whatsminer_download_log` and `loadingARP` are the
    // opposite of their defaults, so a stored update can be told from an untouched config. The
    // port is the one the service itself listens on, which an update must accept although it is in
    // use.
    json inRange() const {
        return json{{"id", 1},
                    {"http_timeout", 300000},
                    {"ws_write_timeout", 5000},
                    {"password_verification_timeout", 600000},
                    {"retry_connection_timeout", 60000},
                    {"request_timeout", 300},
                    {"whatsminer_download_log", false},
                    {"cache_log_timeout", 120000},
                    {"loadingARP", false},
                    {"port", service->port()},
                    {"networkLocalListing", true}};
    }
    httplib::Result update(const json& body) {
        return send("POST", "/api/v1/config/update", body.dump());
    }
};

TEST_F(SettingsEndpoints, TokensAreListedAndRemoved) {
    storeToken(server_test::kOtherToken, "South Farm");
    const auto list = get("/api/v1/list_tokens");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    EXPECT_EQ(list->body, std::string(R"({"result":{"tokens":[{"id":1,"key":")") + kGoodToken +
                              R"(","name":"North Farm"},{"id":2,"key":")" +
                              server_test::kOtherToken + R"(","name":"South Farm"}]}})" + "\n");

    // The second body names a token already gone and the third an id that is not a number. Both
    // get the same answer as a real removal, and neither may touch token 1, as the count below
    // shows.
    for (const char* body : {R"({"id":2})", R"({"id":2})", R"({"id":"x"})"}) {
        const auto removed = send("DELETE", "/api/v1/remove_token", body);
        ASSERT_TRUE(removed);
        EXPECT_EQ(removed->body, "{\"result\":\"delete token\"}\n") << body;
    }
    EXPECT_EQ(store->GetTokens().tokens.size(), 1U);

    // Removing the last token closes the API again.
    send("DELETE", "/api/v1/remove_token", R"({"Id":1})");
    // The 401 also proves that `Id` was read as `id`: had the key not matched, the token would
    // still be stored and the list answered.
    const auto closed = get("/api/v1/list_tokens");
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->status, 401);
}

TEST_F(SettingsEndpoints, ReadSettings) {
    const auto answer = get("/api/v1/config");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The port is the stored default, 8081, and not the free port the service was started on.
    EXPECT_EQ(answer->body,
              R"({"config":{"id":1,"http_timeout":300000,"ws_write_timeout":5000,)"
              R"("password_verification_timeout":600000,"retry_connection_timeout":60000,)"
              R"("request_timeout":300,"whatsminer_download_log":true,"cache_log_timeout":120000,)"
              R"("loadingARP":true,"port":8081,"networkLocalListing":true}})"
              "\n");
}

TEST_F(SettingsEndpoints, UpdateClampsTheDurationsStoresAndRestarts) {
    auto body = inRange();
    // One minute, below the minimum of five, so it is raised to 300000. A clamped value is no
    // refusal: the message stays OK and the `error` list says what was changed.
    body["http_timeout"] = 60000;
    // The key is in capitals on purpose; it has to be taken as `config`.
    const auto answer = update(json{{"CONFIG", body}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body,
              "{\"result\":{\"message\":\"OK\",\"error\":[\"HTTPTimeout must be between 5 and 15 "
              "minutes\"]}}\n");
    const auto stored = store->GetConfig();
    EXPECT_EQ(stored->HTTPTimeout, 300000);
    EXPECT_FALSE(stored->LoadingARP);
    EXPECT_EQ(stored->Port, service->port());
    // Counted without waiting, so the restart has to be requested before the client has its
    // answer.
    EXPECT_EQ(restarts, 1);
}

TEST_F(SettingsEndpoints, EveryBound) {
    struct Case {
        const char* key;
        std::int64_t sent;
        std::int64_t stored;
        const char* message;  // empty: none
    };
    // Values just outside a bound come back as that bound, such as 900001 as 900000 and 19 as 20.
    // Values exactly on a bound, 30000, 20 and 5000, are stored as sent and without a message.
    const Case cases[] = {
        {"http_timeout", 900001, 900000, "HTTPTimeout must be between 5 and 15 minutes"},
        {"ws_write_timeout", 4999, 5000, "WsWriteTimeout must be between 5 and 30 seconds"},
        {"ws_write_timeout", 30000, 30000, ""},
        {"password_verification_timeout", 0, 60000,
         "PasswordVerificationTimeout must be between 1 and 30 minutes"},
        {"retry_connection_timeout", 1200001, 1200000,
         "RetryConnectionTimeout must be between 1 and 20 minutes"},
        {"request_timeout", 20, 20, ""},
        {"request_timeout", 5000, 5000, ""},
        {"request_timeout", 19, 20, "RequestTimeout must be between 20 milliseconds and 5 seconds"},
        {"cache_log_timeout", 60000, 120000, "CacheLogTimeout must be between 2 and 20 minutes"},
    };
    for (const auto& c : cases) {
        // A fresh body each round, so only one member is out of range and the list holds at most
        // one message.
        auto body = inRange();
        body[c.key] = c.sent;
        const auto answer = update(json{{"config", body}});
        ASSERT_TRUE(answer);
        const auto result = json::parse(answer->body)["result"];
        EXPECT_EQ(result["message"], "OK") << c.key;
        // With nothing clamped, `error` is null and not an empty array.
        EXPECT_EQ(result["error"],
                  std::string(c.message).empty() ? json(nullptr) : json::array({c.message}))
            << c.key << " " << c.sent;
        // Each update is stored; a new service takes the next one, as after a real restart.
        EXPECT_EQ(json::parse(get("/api/v1/config")->body)["config"][c.key], c.stored) << c.key;
        // The service may now be on another port; the next inRange() reads it anew.
        start();
    }
}

TEST_F(SettingsEndpoints, RefusedUpdatesStoreNothingAndRestartNothing) {
    std::string taken;
    {
        // A port another program holds.
        auto body = inRange();
        // Holds the port until the end of the block, so it is still taken when the update is
        // judged.
        httplib::Server other;
        const int otherPort = other.bind_to_any_port("127.0.0.1");
        body["port"] = otherPort;
        const auto answer = update(json{{"config", body}});
        ASSERT_TRUE(answer);
        taken = answer->body;
    }
    // A position of 0 means the answer begins with this text. The port number differs from run to
    // run, so only the text around it is compared.
    EXPECT_EQ(taken.find("{\"result\":{\"message\":\"port "), 0U) << taken;
    EXPECT_NE(taken.find("cannot be used: Address already in use\",\"error\":null}}"),
              std::string::npos)
        << taken;

    struct Case {
        std::string body;
        std::string message;
    };
    auto outOfRange = inRange();
    outOfRange["port"] = 70000;
    auto zeroPort = inRange();
    zeroPort["port"] = 0;
    auto badType = inRange();
    badType["port"] = "8081";
    auto noId = inRange();
    noId.erase("id");
    // An id that is absent or 0 counts as no config at all, even beside a usable port. A port sent
    // as a string is a decoding error and not a range error.
    const Case cases[] = {
        {"{}", "no config provided"},
        {json{{"config", noId}}.dump(), "no config provided"},
        {R"({"config":{"id":0,"port":9000}})", "no config provided"},
        {"{", "error decoding JSON"},
        {json{{"config", badType}}.dump(), "error decoding JSON"},
        {json{{"config", outOfRange}}.dump(), "port must be between 1 and 65535"},
        {json{{"config", zeroPort}}.dump(), "port must be between 1 and 65535"},
    };
    for (const auto& c : cases) {
        const auto answer = send("POST", "/api/v1/config/update", c.body);
        ASSERT_TRUE(answer);
        // A refused update still has status 200; only the message tells it from an accepted one.
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "{\"result\":{\"message\":\"" + c.message + "\",\"error\":null}}\n")
            << c.body;
    }
    // Compares the whole config after all eight refusals, the taken port included, so a partly
    // stored update would show.
    EXPECT_EQ(*store->GetConfig(), database::defaultConfig());
    EXPECT_EQ(restarts, 0);
}

TEST_F(SettingsEndpoints, MembersTheBodyLeavesOutKeepTheirStoredValues) {
    // Stored: every switch off but the listener on loopback, and durations off their minimum.
    auto stored = database::defaultConfig();
    // These values differ from the defaults, and the durations from their minimums too: 600000
    // against 300000, and 1000 against a default of 300 and a minimum of 20. A member wrongly
    // reset to zero, clamped or defaulted would therefore be noticed.
    stored.WhatsminerDownloadLog = false;
    stored.HTTPTimeout = 600000;
    stored.RequestTimeout = 1000;
    stored.Port = service->port();
    ASSERT_TRUE(store->UpdateConfig(stored));

    struct Case {
        json config;
        database::Config expected;
    };
    // Each expected config is `stored` plus what its body really changes. The first body repeats
    // the stored port, so nothing differs; in the second, null counts as left out and only
    // request_timeout changes.
    auto portOnly = stored;
    auto withNulls = stored;
    withNulls.RequestTimeout = 2000;
    auto explicitlyOpen = stored;
    explicitlyOpen.NetworkLocalListing = false;
    const Case cases[] = {
        {{{"id", 1}, {"port", service->port()}}, portOnly},
        {{{"id", 1},
          {"networkLocalListing", nullptr},
          {"http_timeout", nullptr},
          {"request_timeout", 2000}},
         withNulls},
        // Opening the listener to the network takes the body saying so.
        {{{"id", 1}, {"networkLocalListing", false}}, explicitlyOpen},
    };
    for (const auto& c : cases) {
        // Written to the store directly, so that one case's change, such as the opened listener,
        // does not carry over into the next.
        ASSERT_TRUE(store->UpdateConfig(stored));
        const auto answer = update(json{{"config", c.config}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(json::parse(answer->body)["result"]["message"], "OK") << c.config;
        EXPECT_EQ(*store->GetConfig(), c.expected) << c.config;
        start();
    }
}

TEST_F(SettingsEndpoints, ASecondUpdateDuringTheRestartIsRefused) {
    // The shell takes the signal only when told to.
    std::promise<void> shellTakes;
    // A shared future can be copied, and so can the lambda that captures it by value.
    auto taken = shellTakes.get_future().share();
    // Blocks whoever requests the restart until the promise is set, which keeps the first update
    // unfinished while the second is sent.
    deps.requestRestart = [taken] { taken.wait(); };
    start();
    auto first = std::async(std::launch::async, [&] {
        return update(json{{"config", inRange()}});
    });
    // Wait until the first update holds the restart.
    for (int i = 0; i < 1000 && store->GetConfig()->LoadingARP; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto changed = inRange();
    // Within the bounds of 20 to 5000, so only the restart in progress can be the reason for the
    // refusal.
    changed["request_timeout"] = 999;
    const auto second = update(json{{"config", changed}});
    ASSERT_TRUE(second);
    EXPECT_EQ(json::parse(second->body)["result"]["message"],
              "a restart of the agent is already in progress; try again in a few seconds");
    shellTakes.set_value();
    const auto answer = first.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(json::parse(answer->body)["result"]["message"], "OK");
    // 300 is the first update's value; 999 would mean the refused one had been stored.
    EXPECT_EQ(store->GetConfig()->RequestTimeout, 300);
}

TEST_F(SettingsEndpoints, LogNewestLineFirst) {
    // A file of the test's own: the agent's log file grows while the service answers.
    const auto file = log.dir() / "agent.log";
    deps.logFile = file;
    start();
    {
        // The stream closes at the end of the block, so the text is on disk before the request is
        // sent.
        std::ofstream out(file, std::ios::trunc | std::ios::binary);
        out << "first\r\nsecond\n\nthird";
    }
    const auto answer = get("/api/v1/logs");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain");
    // Four lines in reverse: the `\r` is dropped, the blank line is kept, and `third`, which had
    // no line end, gets one.
    EXPECT_EQ(answer->body, "third\n\nsecond\nfirst\n");

    {
        std::ofstream out(file, std::ios::trunc | std::ios::binary);
        // A line of 65535 characters, 65536 bytes with its line end, is the longest accepted. One
        // character more, below, fails the whole answer, although `short` could be read.
        out << "short\n" << std::string(64 * 1024 - 1, 'x') << "\n";
    }
    const auto longest = get("/api/v1/logs");
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->status, 200);
    {
        std::ofstream out(file, std::ios::trunc | std::ios::binary);
        out << "short\n" << std::string(64 * 1024, 'x') << "\n";
    }
    const auto tooLong = get("/api/v1/logs");
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(tooLong->status, 500);
    EXPECT_EQ(tooLong->body, "Error reading file\n");

    // A file that is gone is a 404, apart from the 500 for one that cannot be read.
    std::filesystem::remove(file);
    const auto missing = get("/api/v1/logs");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "File not found\n");
}

TEST_F(SettingsEndpoints, TheLogIsReadOnlyFromTheAgentsOwnFile) {
    // The target exists and is readable, so a refusal of the link cannot come from a dangling one.
    const auto other = log.dir() / "other.txt";
    { std::ofstream(other) << "a line of someone else's file\n"; }
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
        const char* refusal;
    };
    const Case cases[] = {
        {"a symbolic link to another file",
         [&](const std::filesystem::path& file) { std::filesystem::create_symlink(other, file); },
         "it is a symbolic link"},
        // With no writer, opening it for reading would wait for one forever.
        {"a named pipe", [](const std::filesystem::path& file) { ::mkfifo(file.c_str(), 0600); },
         "it is not a regular file"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name per case, since what the earlier case planted is still in the directory.
        const auto file = log.dir() / ("agent-" + std::to_string(++n) + ".log");
        c.plant(file);
        deps.logFile = file;
        start();
        const auto whole = get("/api/v1/logs");
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->status, 500);
        // This route gives one general text whatever the cause; the page route below names the
        // reason in JSON.
        EXPECT_EQ(whole->body, "Error reading file\n");
        const auto page = get("/api/v1/logs/page");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 500);
        EXPECT_EQ(page->body, std::string("{\"message\":\"") + c.refusal + "\"}\n");
    }
}

TEST(PortCheck, FreeAndTakenPorts) {
    httplib::Server other;
    const int taken = other.bind_to_any_port("127.0.0.1");
    EXPECT_FALSE(server::portAvailable("127.0.0.1", taken));
    // The wildcard address covers loopback too, so a port taken there is not available here
    // either.
    EXPECT_FALSE(server::portAvailable("0.0.0.0", taken));
    // Text that is no address gives false instead of an exception.
    EXPECT_FALSE(server::portAvailable("no-address", 8081));
}

}  // namespace
