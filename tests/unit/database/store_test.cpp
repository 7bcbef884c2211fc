/*
 * Follows a store in devices.db through creation, migration, reopening, copying and failure,
 * comparing what the connector reports with what a separate SQLite handle reads from the same
 * file. Tests of an older store write a version 2 schema by hand in an inner block, so that handle
 * is closed before the connector opens the file. Others start from the migrated store of StoreTest
 * and change its rows behind the connector's back. Error and log texts are compared word for word,
 * so rewording a message in the program means changing it here too.
 */
#include <gtest/gtest.h>

#include "database/connector.h"
#include "store_fixture.h"

namespace {

using test_support::countRows;
using test_support::LogCapture;
using test_support::StoreTest;

// Version and dirty flag of the migration table. countRows returns the first column of the first
// row whatever the query asks, so it serves for plain values as well as counts. With no row it
// gives -1, so an empty table yields {-1, -1} and matches no pair expected below.
std::pair<std::int64_t, std::int64_t> recordedVersion(const std::filesystem::path& db) {
    return {countRows(db, "SELECT version FROM schema_migrations"),
            countRows(db, "SELECT dirty FROM schema_migrations")};
}

// Sets up the real logger rather than a LogCapture, because the mode and the content of the log
// file itself are checked.
TEST(Store, FreshDirectoryGetsPrivateFilesTheSchemaAndTheDefaultSettingsRow) {
    test_support::TempDir home;
    const auto dir = home.path() / "share" / "vetra.hub";
    logger::InitLogger(logger::Level::Debug, "v1.7.1", dir);
    // The capture has to surround the opening call, as the path is printed while the store opens.
    testing::internal::CaptureStdout();
    auto store = database::NewDatabaseConnector(dir, "./devices.db");
    const auto printed = testing::internal::GetCapturedStdout();

    // The "./" of the given name stays in: the path is printed and logged as joined, without being
    // normalized.
    const auto path = dir.string() + "/./devices.db";
    EXPECT_EQ(printed, path + "\n");
    // Octal modes: 0700 lets only the owner enter the directory, 0600 lets only the owner read and
    // write a file.
    EXPECT_EQ(test_support::permissions(dir), 0700U);
    EXPECT_EQ(test_support::permissions(dir / "devices.db"), 0600U);
    EXPECT_EQ(test_support::permissions(dir / "vetrahub.log"), 0600U);

    EXPECT_EQ(countRows(path, "SELECT count(*) FROM configs"), 1);
    EXPECT_EQ(countRows(path, "SELECT count(*) FROM schema_migrations"), 1);
    // Both numbers are spelled as int64 so the pairs have the same type. The 6 is the newest
    // schema version; adding a migration means raising it here and in the two other tests that
    // write it out.
    EXPECT_EQ(recordedVersion(path), std::make_pair(std::int64_t{6}, std::int64_t{0}));
    const auto config = store->GetConfig();
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, database::defaultConfig());

    logger::Log.flush();  // lines close behind each other wait a moment in memory
    const auto log = test_support::readFile(dir / "vetrahub.log");
    // The match ends at the opening bracket, so what the line says after it is left unchecked.
    EXPECT_NE(log.find("]: -  Database opened successfully at " + path + " ("), std::string::npos)
        << log;
    EXPECT_NE(log.find("]: -  the migration was successful ("), std::string::npos) << log;
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
    // The logger is global and outlives this test, while its file lies in the directory owned by
    // home, so the output is detached before home goes out of scope.
    logger::Log.setOutput(nullptr);
}

TEST_F(StoreTest, SecondStartAppliesNothingAndAddsNoSecondSettingsRow) {
    // Closes the fixture's store first, so the next connector meets the file as a restarted
    // program would.
    store.reset();
    auto again = database::NewDatabaseConnector(log.dir(), "./devices.db");
    // Opening has already brought the schema up to date, so this call runs the migrations once
    // more over a store at version 6.
    EXPECT_TRUE(again->migrationBD().empty());
    EXPECT_EQ(countRows(dbPath(), "SELECT count(*) FROM configs"), 1);
    EXPECT_EQ(recordedVersion(dbPath()), std::make_pair(std::int64_t{6}, std::int64_t{0}));
    EXPECT_FALSE(log.contains("error executing migration"));
}

TEST(Store, VersionTwoDatabaseOfAnotherToolIsMigratedToTheNewest) {
    LogCapture log;
    const auto path = log.dir() / "devices.db";
    {
        // As the previous migration tool left it: its version table says 2, not dirty.
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Token 7 has the highest id but is written between 1 and 3. Code that took the first row
        // written would pick key-old and the last one key-mid, so finding key-new on both devices
        // shows that the id decides. The old tables have no tokenkey or name column and there is
        // no configs table; the migrations must supply them.
        db.exec(R"(
            CREATE TABLE schema_migrations (version uint64, dirty bool);
            CREATE UNIQUE INDEX version_unique ON schema_migrations (version);
            INSERT INTO schema_migrations (version, dirty) VALUES (2, 0);
            CREATE TABLE devices (id INTEGER PRIMARY KEY, ip TEXT, user TEXT, password TEXT,
                                  jwtoken TEXT, model TEXT, mac TEXT,
                                  correctpassword INTEGER DEFAULT 1);
            CREATE TABLE tokens (id INTEGER PRIMARY KEY, key TEXT);
            INSERT INTO tokens (id, key) VALUES (1, 'key-old'), (7, 'key-new'), (3, 'key-mid');
            INSERT INTO devices VALUES (11, '10.0.0.11', 'root', 'pw', 'jwt', 'S19', 'aa', 1),
                                       (12, '10.0.0.12', 'root', 'pw', 'jwt', 'S21', 'bb', 0);
        )");
    }
    auto store = database::NewDatabaseConnector(log.dir(), "./devices.db");

    EXPECT_EQ(recordedVersion(path), std::make_pair(std::int64_t{6}, std::int64_t{0}));
    const auto devices = store->GetDevices();
    ASSERT_EQ(devices.size(), 2U);
    for (const auto& device : devices) {
        EXPECT_EQ(device.TokenKey, "key-new") << device.ID;
    }
    // Device 12 was written with correctpassword 0, which the migration must carry over. The index
    // relies on the devices coming back in id order: 11, then 12.
    EXPECT_FALSE(devices[1].CorrectPassword);
    const auto tokens = store->GetTokens();
    EXPECT_FALSE(tokens.error);
    ASSERT_EQ(tokens.tokens.size(), 3U);
    for (const auto& token : tokens.tokens) {
        // The old tokens table had no names, so this value comes from the migration.
        EXPECT_EQ(token.Name, "test") << token.ID;
    }
    EXPECT_EQ(countRows(path, "SELECT count(*) FROM configs"), 1);
}

// A store as the previous migration tool left it at version 2, with one device and no token.
constexpr const char* kVersionTwoWithOneDevice = R"(
    CREATE TABLE schema_migrations (version uint64, dirty bool);
    INSERT INTO schema_migrations (version, dirty) VALUES (2, 0);
    CREATE TABLE devices (id INTEGER PRIMARY KEY, ip TEXT, user TEXT, password TEXT,
                          jwtoken TEXT, model TEXT, mac TEXT,
                          correctpassword INTEGER DEFAULT 1);
    CREATE TABLE tokens (id INTEGER PRIMARY KEY, key TEXT);
    INSERT INTO devices VALUES (11, '10.0.0.11', 'root', 'pw', 'jwt', 'S19', 'aa', 1);
)";

TEST(Store, VersionTwoDatabaseWithoutTokensLeavesDevicesWithoutTokenKey) {
    LogCapture log;
    {
        SQLite::Database db(log.dir() / "devices.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(kVersionTwoWithOneDevice);
    }
    auto store = database::NewDatabaseConnector(log.dir(), "./devices.db");
    // Counted with raw SQL because GetDevices leaves the row out: the 1 here shows that the device
    // still exists although the list below is empty.
    EXPECT_EQ(
        countRows(log.dir() / "devices.db", "SELECT count(*) FROM devices WHERE tokenkey IS NULL"),
        1);
    EXPECT_TRUE(store->GetDevices().empty());  // such a row cannot be read, see records_test
}

// Asks the program's own migration list, so the expectations follow when a migration is added.
// Taking back() relies on the list being in version order.
std::int64_t newestMigration() {
    return database::loadMigrations(database::migrationFiles()).value().back().version;
}

// Opens three times: an old store, which must be copied, the same store once migrated, and an
// empty directory, where there is nothing to copy.
TEST(Store, AMigrationOfAnExistingStoreKeepsACopyOfItFirstAndAFreshOneNone) {
    LogCapture log;
    const auto path = log.dir() / "devices.db";
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(kVersionTwoWithOneDevice);
    }
    // The printed text is dropped here. GoogleTest allows one stdout capture at a time, so each is
    // ended before the next begins.
    testing::internal::CaptureStdout();
    auto store = database::OpenAgentStore(log.dir(), "./devices.db");
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(store) << store.error().message;
    // The copy is named after the version being migrated to, not the one it holds: with 6 as the
    // newest, devices.db.before-v6 contains a version 2 store.
    const auto copy = log.dir() / ("devices.db.before-v" + std::to_string(newestMigration()));
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(test_support::permissions(copy), 0600U);
    EXPECT_EQ(recordedVersion(copy), std::make_pair(std::int64_t{2}, std::int64_t{0}));
    EXPECT_EQ(countRows(copy, "SELECT count(*) FROM devices"), 1);
    EXPECT_EQ(recordedVersion(path), std::make_pair(newestMigration(), std::int64_t{0}));

    // A second start has nothing to migrate and keeps the first copy as it is.
    store->reset();
    {
        // Emptying the copy marks it. A copy made anew would not show the 0 devices expected after
        // the second start.
        SQLite::Database db(copy, SQLite::OPEN_READWRITE);
        db.exec("DELETE FROM devices");
    }
    testing::internal::CaptureStdout();
    ASSERT_TRUE(database::OpenAgentStore(log.dir(), "./devices.db"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(countRows(copy, "SELECT count(*) FROM devices"), 0);

    test_support::TempDir fresh;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(database::OpenAgentStore(fresh.path(), "./devices.db"));
    testing::internal::GetCapturedStdout();
    // Searches for the name without a version number, so a copy made for whichever version would
    // be found.
    for (const auto& entry : std::filesystem::directory_iterator(fresh.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".before-v"), std::string::npos);
    }
}

TEST(StoreDeathTest, StoreThatCannotBeOpenedEndsTheProcessWithStatusOne) {
    LogCapture log;
    std::filesystem::create_directory(log.dir() / "devices.db");  // a directory is no database
    // The death test runs the opening call in a child process. A thread does not survive a fork
    // and could leave a lock held in the child, so the flushing thread is stopped beforehand.
    log.stopFlushingThread();
    EXPECT_EXIT(database::NewDatabaseConnector(log.dir(), "./devices.db"),
                testing::ExitedWithCode(1), "");
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 3U) << log.text();
    EXPECT_TRUE(messages[1].starts_with("NewDatabaseConnector ")) << messages[1];
    EXPECT_TRUE(messages[2].starts_with("Failed to set up migrations: ")) << messages[2];
}

TEST_F(StoreTest, SettingsRowReadsAndUpdates) {
    // The numbers all differ, so two numeric columns swapped while writing or reading would show
    // in the comparison.
    const database::Config changed{.HTTPTimeout = 1,
                                   .WsWriteTimeout = 2,
                                   .PasswordVerificationTimeout = 3,
                                   .RetryConnectionTimeout = 4,
                                   .RequestTimeout = 5,
                                   .WhatsminerDownloadLog = false,
                                   .CacheLogTimeout = 6,
                                   .LoadingARP = false,
                                   .Port = 9090,
                                   .NetworkLocalListing = false};
    ASSERT_TRUE(store->UpdateConfig(changed));
    const auto config = store->GetConfig();
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, changed);
    // Looks at the last line logged, so no other store call may come between GetConfig and this
    // check.
    EXPECT_EQ(log.messages().back(),
              "GetConfig HTTPTimeout 1 WsWriteTimeout 2 PasswordVerificationTimeout 3 "
              "RetryConnectionTimeout 4 RequestTimeout 5 WhatsminerDownloadLog false "
              "cacheLogTimeout 6 LoadingARP false Port 9090 NetworkLocalListing false");
}

TEST_F(StoreTest, SettingsWithoutRowReadEmptyAndUnreadableSettingsFail) {
    exec("DELETE FROM configs");
    const auto empty = store->GetConfig();
    ASSERT_TRUE(empty);
    // A missing row is no error: the result holds a value-initialized Config, not defaultConfig().
    EXPECT_EQ(*empty, database::Config{});

    // The NULL is written out because a column default applies only to columns the INSERT leaves
    // out.
    exec("INSERT INTO configs (id, port) VALUES (1, NULL)");
    const auto nullPort = store->GetConfig();
    ASSERT_FALSE(nullPort);
    EXPECT_EQ(nullPort.error().message,
              "sql: Scan error on column index 8, name \"port\": converting NULL to int is "
              "unsupported");

    exec("DROP TABLE configs");
    const auto missing = store->GetConfig();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "no such table: configs");
    ASSERT_FALSE(store->UpdateConfig(database::defaultConfig()));
    // Counted from the end: the NULL port, the missing table on reading, then the missing table on
    // updating. Each failed call must log exactly one line for these positions to hold.
    const auto messages = log.messages();
    EXPECT_EQ(messages[messages.size() - 3],
              "database GetConfigBD sql: Scan error on column index 8, name \"port\": converting "
              "NULL to int is unsupported");
    EXPECT_EQ(messages[messages.size() - 2], "database GetConfigBD no such table: configs");
    EXPECT_EQ(messages.back(), "database Prepare error: no such table: configs");
}

}  // namespace
