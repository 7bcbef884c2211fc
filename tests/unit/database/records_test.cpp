#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "store_fixture.h"

namespace {

using test_support::StoreTest;

const std::string kNullTokenKey =
    "sql: Scan error on column index 8, name \"tokenkey\": converting NULL to string is "
    "unsupported";

class RecordsTest : public StoreTest {
  protected:
    common::Status append(std::int64_t id, const std::string& mac = "aa:bb") {
        return store->AppendDevice(id, "10.0.0." + std::to_string(id), "root", "pw-" + mac,
                                   "jwt-" + mac, "S19", mac, "api-key");
    }
    std::vector<std::string> errorLines() const {
        std::vector<std::string> out;
        for (const auto& line : log.lines()) {
            if (line.starts_with("[ERROR]")) {
                out.push_back(line);
            }
        }
        return out;
    }
};

TEST_F(RecordsTest, MissingDeviceReadsAsEmptyRecordWithoutError) {
    const auto device = store->GetDevice(404);
    ASSERT_TRUE(device);
    EXPECT_EQ(*device, database::Device{});
    EXPECT_EQ(device->ID, 0);
    EXPECT_TRUE(device->MacAddress.empty());
}

TEST_F(RecordsTest, DevicesRoundTripWithCorrectPasswordSet) {
    ASSERT_TRUE(store->AppendDevice(7, "10.0.0.7", "root", "pw", "jwt", "S19", "aa:bb:cc", "key"));
    ASSERT_TRUE(append(8, "dd:ee"));
    const database::Device want{.ID = 7,
                                .JWToken = "jwt",
                                .MacAddress = "aa:bb:cc",
                                .IP = "10.0.0.7",
                                .User = "root",
                                .Password = "pw",
                                .Model = "S19",
                                .CorrectPassword = true,
                                .TokenKey = "key"};
    EXPECT_EQ(store->GetDevice(7).value(), want);

    ASSERT_TRUE(store->ChangeDevicePassword(7, "admin", "new-pw"));
    ASSERT_TRUE(store->ChangeCorrectPassword(7, false));
    ASSERT_TRUE(store->UpdateDeviceIP(7, "10.0.0.70"));
    auto changed = want;
    changed.User = "admin";
    changed.Password = "new-pw";
    changed.CorrectPassword = false;
    changed.IP = "10.0.0.70";
    const auto devices = store->GetDevices();
    ASSERT_EQ(devices.size(), 2U);
    EXPECT_EQ(devices[0], changed);
    EXPECT_EQ(devices[1].ID, 8);
    EXPECT_EQ(log.messages().back(),
              "GetDevices ID 8 IP 10.0.0.8 User root Model S19 "
              "MacAddress dd:ee CorrectPassword true");

    ASSERT_TRUE(store->RemoveDevice(7));
    EXPECT_EQ(store->GetDevices().size(), 1U);
    // Updating or deleting a row that is not there is no error.
    EXPECT_TRUE(store->RemoveDevice(7));
    EXPECT_TRUE(store->UpdateDeviceIP(7, "10.0.0.1"));
    EXPECT_TRUE(store->ChangeCorrectPassword(7, true));
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(RecordsTest, WriteWaitsForAnotherProgramsReadInsteadOfFailing) {
    ASSERT_TRUE(append(5));
    SQLite::Database reader(dbPath(), SQLite::OPEN_READONLY);
    reader.exec("BEGIN");
    SQLite::Statement read(reader, "SELECT count(*) FROM devices");
    ASSERT_TRUE(read.executeStep());  // the reader now holds its lock until COMMIT
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        read.reset();
        reader.exec("COMMIT");
    });
    const auto updated = store->UpdateDeviceIP(5, "10.0.0.55");
    release.join();
    ASSERT_TRUE(updated) << updated.error().message;
    EXPECT_EQ(store->GetDevice(5)->IP, "10.0.0.55");
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(RecordsTest, UpdatedAddressIsLoggedAtInfoLevel) {
    ASSERT_TRUE(append(42));
    ASSERT_TRUE(store->UpdateDeviceIP(42, "10.0.0.9"));
    EXPECT_TRUE(log.lines().back().starts_with("[INFO]"));
    EXPECT_EQ(log.messages().back(), "database UpdateDeviceIP  10.0.0.9 42");
}

TEST_F(RecordsTest, DeviceWithoutTokenKeyIsSkippedByTheListAndFailsAlone) {
    ASSERT_TRUE(append(6));
    exec(
        "INSERT INTO devices (id, ip, user, password, jwtoken, model, mac) "
        "VALUES (5, '10.0.0.5', 'root', 'pw', 'jwt', 'S9', 'ff')");
    ASSERT_TRUE(append(7));

    const auto devices = store->GetDevices();
    ASSERT_EQ(devices.size(), 2U);
    EXPECT_EQ(devices[0].ID, 6);
    EXPECT_EQ(devices[1].ID, 7);

    const auto device = store->GetDevice(5);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().message, kNullTokenKey);
    EXPECT_EQ(errorLines().size(), 2U);
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "database GetDevices " + kNullTokenKey),
              messages.end());
    EXPECT_EQ(messages.back(), "database GetDevice " + kNullTokenKey);
}

TEST_F(RecordsTest, TokenListCarriesTheErrorOfTheLastRowOnly) {
    const std::string nullName =
        "sql: Scan error on column index 2, name \"name\": converting NULL to string is "
        "unsupported";
    struct Case {
        std::string rows;  // SQL values for (id, key, name)
        std::vector<std::string> keys;
        std::optional<std::string> error;
        std::size_t loggedErrors;
    };
    const Case cases[] = {
        {"", {}, std::nullopt, 0},
        {"(1, 'k1', 'ws1'), (2, 'k2', 'ws2')", {"k1", "k2"}, std::nullopt, 0},
        {"(1, 'k1', 'ws1'), (2, 'k2', NULL)", {"k1"}, nullName, 1},
        {"(1, 'k1', NULL), (2, 'k2', 'ws2')", {"k2"}, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM tokens");
        if (!c.rows.empty()) {
            exec("INSERT INTO tokens (id, key, name) VALUES " + c.rows);
        }
        const auto before = errorLines().size();
        const auto list = store->GetTokens();
        std::vector<std::string> keys;
        for (const auto& token : list.tokens) {
            keys.push_back(token.Key);
        }
        EXPECT_EQ(keys, c.keys) << c.rows;
        EXPECT_EQ(list.error ? std::optional(list.error->message) : std::nullopt, c.error)
            << c.rows;
        EXPECT_EQ(errorLines().size() - before, c.loggedErrors) << c.rows;
    }
    EXPECT_EQ(log.messages().back(), "GetTokens ID 2 Name ws2");
}

TEST_F(RecordsTest, TokensInsertAndDelete) {
    ASSERT_TRUE(store->InsertToken("k1", "farm"));
    ASSERT_TRUE(store->InsertToken("k2", "lab"));
    auto list = store->GetTokens();
    ASSERT_EQ(list.tokens.size(), 2U);
    EXPECT_EQ(list.tokens[0], (database::Token{.ID = 1, .Key = "k1", .Name = "farm"}));
    ASSERT_TRUE(store->DeleteToken(1));
    list = store->GetTokens();
    ASSERT_EQ(list.tokens.size(), 1U);
    EXPECT_EQ(list.tokens[0].Key, "k2");
}

TEST_F(RecordsTest, DuplicateDeviceFailsWithTheUniquenessErrorAndLogsNothing) {
    ASSERT_TRUE(append(3));
    const auto lines = log.lines().size();
    const auto again = append(3);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "UNIQUE constraint failed: devices.id");
    EXPECT_EQ(log.lines().size(), lines);
}

TEST_F(RecordsTest, FailuresAreLoggedAsTheirOperationSays) {
    exec("DROP TABLE devices; DROP TABLE tokens;");
    // The first statement after the drop notices the other handle's schema change.
    EXPECT_TRUE(store->GetDevices().empty());
    EXPECT_EQ(log.messages().back(), "database GetDevices no such table: devices");
    struct Case {
        std::string name;
        std::function<common::Status()> run;
        std::string logged;  // empty: nothing logged
    };
    auto* s = store.get();
    const Case cases[] = {
        {"InsertToken", [s] { return s->InsertToken("k", "n"); },
         "database InsertToken: no such table: tokens"},
        {"DeleteToken", [s] { return s->DeleteToken(1); }, ""},
        {"AppendDevice", [s] { return s->AppendDevice(1, "", "", "", "", "", "", ""); }, ""},
        {"RemoveDevice", [s] { return s->RemoveDevice(1); }, ""},
        {"UpdateDeviceIP", [s] { return s->UpdateDeviceIP(1, "10.0.0.1"); },
         "database UpdateDeviceIP no such table: devices"},
        {"ChangeDevicePassword", [s] { return s->ChangeDevicePassword(1, "u", "p"); },
         "database ChangeDevicePasswordno such table: devices"},
        {"ChangeCorrectPassword", [s] { return s->ChangeCorrectPassword(1, true); },
         "database ChangeCorrectPasswordno such table: devices"},
        {"GetDevice",
         [s]() -> common::Status {
             auto device = s->GetDevice(1);
             return device ? common::ok() : std::unexpected(device.error());
         },
         "database GetDevice no such table: devices"},
        {"GetTokens",
         [s]() -> common::Status {
             auto list = s->GetTokens();
             return list.error ? std::unexpected(*list.error) : common::ok();
         },
         "database GetTokens no such table: tokens"},
    };
    for (const auto& c : cases) {
        const auto before = log.messages().size();
        const auto status = c.run();
        ASSERT_FALSE(status) << c.name;
        EXPECT_TRUE(status.error().message.starts_with("no such table: ")) << c.name;
        const auto messages = log.messages();
        if (c.logged.empty()) {
            EXPECT_EQ(messages.size(), before) << c.name;
        } else {
            ASSERT_EQ(messages.size(), before + 1) << c.name;
            EXPECT_EQ(messages.back(), c.logged) << c.name;
            EXPECT_TRUE(log.lines().back().starts_with("[ERROR]")) << c.name;
        }
    }
}

TEST_F(RecordsTest, InsertFailureAfterPreparingIsLoggedWithoutColon) {
    exec("CREATE TRIGGER no_tokens BEFORE INSERT ON tokens BEGIN SELECT RAISE(ABORT, 'full'); END");
    const auto status = store->InsertToken("k", "n");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "full");
    EXPECT_EQ(log.messages().back(), "database InsertToken full");
}

TEST_F(RecordsTest, SecretsNeverReachTheLog) {
    ASSERT_TRUE(store->InsertToken("api-SECRET-1", "farm"));
    ASSERT_TRUE(store->AppendDevice(1, "10.0.0.1", "root", "pass-SECRET-2", "jwt-SECRET-3", "S19",
                                    "aa:bb", "api-SECRET-1"));
    ASSERT_TRUE(store->ChangeDevicePassword(1, "root", "pass-SECRET-4"));
    ASSERT_TRUE(store->GetDevice(1));
    ASSERT_EQ(store->GetDevices().size(), 1U);
    ASSERT_EQ(store->GetTokens().tokens.size(), 1U);
    const auto text = log.text();
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    for (const char* operation : {"GetTokens ID 1 Name farm", "AppendDevice ID 1 IP 10.0.0.1",
                                  "GetDevice ID 1 IP 10.0.0.1", "GetDevices ID 1 IP 10.0.0.1"}) {
        EXPECT_NE(text.find(operation), std::string::npos) << operation;
    }
}

TEST_F(RecordsTest, ManyThreadsShareTheStore) {
    constexpr int kThreads = 4;
    constexpr int kDevices = 15;
    std::atomic<int> failures{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kDevices; ++i) {
                    const auto id = t * 1000 + i + 1;
                    if (!append(id, std::to_string(id)) || !store->GetDevice(id) ||
                        !store->UpdateDeviceIP(id, "10.1.0.1")) {
                        ++failures;
                    }
                    store->GetDevices();
                }
            });
        }
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(store->GetDevices().size(), static_cast<std::size_t>(kThreads * kDevices));
}

TEST_F(RecordsTest, ClosedStoreReportsItOnEveryOperation) {
    store->Close();
    const auto status = append(1);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "sql: database is closed");
    EXPECT_EQ(store->GetConfig().error().message, "sql: database is closed");
}

}  // namespace
