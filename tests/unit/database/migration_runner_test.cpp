#include "database/migration_runner.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using Versions = std::vector<std::int64_t>;

class MigrationRunnerTest : public testing::Test {
  protected:
    MigrationRunnerTest() : db(dir / "devices.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {}

    bool tableHas(const std::string& table, const std::string& column) {
        SQLite::Statement query(db, "SELECT count(*) FROM pragma_table_info(?) WHERE name = ?");
        query.bind(1, table);
        query.bind(2, column);
        return query.executeStep() && query.getColumn(0).getInt() == 1;
    }

    database::AppliedVersion current() {
        database::MigrationRunner runner(db);
        return runner.current().value();
    }

    test_support::TempDir dir;
    SQLite::Database db;
};

std::vector<database::Migration> load(std::span<const common::EmbeddedFile> files) {
    auto migrations = database::loadMigrations(files);
    EXPECT_TRUE(migrations) << migrations.error().message;
    return migrations.value_or(std::vector<database::Migration>{});
}

TEST(LoadMigrations, ReadsVersionsAndSectionsAndRejectsMalformedFiles) {
    const common::EmbeddedFile good[] = {
        {"0010_later.sql",
         "-- +migrate Up\nCREATE TABLE b (x);\n-- +migrate Down\nDROP TABLE b;\n"},
        {"README.md", "not a migration"},
        {"0002_first.sql", "-- a comment\n  -- +migrate Up  \nUP;\n-- +migrate Down\nDOWN;"},
    };
    const auto migrations = load(good);
    ASSERT_EQ(migrations.size(), 2U);
    EXPECT_EQ(migrations[0].version, 2);
    EXPECT_EQ(migrations[0].name, "0002_first.sql");
    EXPECT_EQ(migrations[0].up, "UP;\n");
    EXPECT_EQ(migrations[0].down, "DOWN;");
    EXPECT_EQ(migrations[1].version, 10);

    struct Case {
        common::EmbeddedFile file;
        std::string error;
    };
    const Case bad[] = {
        {{"create.sql", "-- +migrate Up\n-- +migrate Down\n"},
         "create.sql: name does not start with a version number"},
        {{"0001_a.sql", "-- +migrate Up\nCREATE TABLE a (x);\n"},
         "0001_a.sql: needs an \"-- +migrate Up\" and a \"-- +migrate Down\" section"},
    };
    for (const auto& c : bad) {
        const auto result = database::loadMigrations(std::span(&c.file, 1));
        ASSERT_FALSE(result) << c.file.name;
        EXPECT_EQ(result.error().message, c.error);
    }
    const common::EmbeddedFile twice[] = {
        {"0001_a.sql", "-- +migrate Up\n-- +migrate Down\n"},
        {"1_b.sql", "-- +migrate Up\n-- +migrate Down\n"},
    };
    EXPECT_EQ(database::loadMigrations(twice).error().message, "1_b.sql: version 1 appears twice");
}

TEST(LoadMigrations, CompiledInMigrationsAreTheFiveOfTheStore) {
    const auto migrations = load(database::migrationFiles());
    std::vector<std::string> names;
    for (const auto& migration : migrations) {
        names.push_back(std::to_string(migration.version) + " " + migration.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "1 0001_create_table.sql", "2 0002_add_correct_password.sql",
                         "3 0003_add_tokens.sql", "4 0004_add_config.sql", "5 0005_add_history.sql",
                         "6 0006_add_registrations.sql"}));
}

TEST_F(MigrationRunnerTest, FailingMigrationLeavesNothingBehindAndIsTriedAgain) {
    const common::EmbeddedFile broken[] = {
        {"0001_a.sql", "-- +migrate Up\nCREATE TABLE a (x);\n-- +migrate Down\nDROP TABLE a;\n"},
        {"0002_b.sql", "-- +migrate Up\nCREATE TABLE b (x);\nBROKEN;\n-- +migrate Down\n"},
    };
    database::MigrationRunner runner(db);
    ASSERT_TRUE(runner.prepare());
    const auto failed = runner.up(load(broken));
    EXPECT_EQ(failed.applied, Versions{1});
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->message, "migration 0002_b.sql failed: near \"BROKEN\": syntax error");
    EXPECT_EQ(current().version, 1);
    EXPECT_FALSE(db.tableExists("b"));  // the half of version 2 that ran was rolled back

    const common::EmbeddedFile fixed[] = {
        broken[0],
        {"0002_b.sql", "-- +migrate Up\nCREATE TABLE b (x);\n-- +migrate Down\nDROP TABLE b;\n"},
    };
    const auto retried = runner.up(load(fixed));
    EXPECT_EQ(retried.applied, Versions{2});
    EXPECT_FALSE(retried.error);
    EXPECT_TRUE(db.tableExists("b"));
}

TEST(MigrationRunner, ADirtyOrNewerVersionIsRefusedAndNothingRuns) {
    // Running a migration again after it stopped half-way would apply its first half twice (a
    // second settings row); a newer agent's schema is not this agent's to change.
    struct Case {
        int version;
        bool dirty;
        const char* error;
    };
    const Case cases[] = {
        {2, true,
         "migration 2 is marked dirty: it did not finish, and running it again could apply part "
         "of it twice"},
        {4, true,
         "migration 4 is marked dirty: it did not finish, and running it again could apply part "
         "of it twice"},
        {99, false,
         "the schema version 99 is newer than this agent's newest migration (6): a newer agent "
         "wrote it"},
    };
    const auto migrations = load(database::migrationFiles());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        test_support::TempDir dir;
        SQLite::Database db(dir / "devices.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(
            "CREATE TABLE schema_migrations (version uint64, dirty bool);"
            "CREATE TABLE devices (id INTEGER PRIMARY KEY, ip TEXT, user TEXT, password TEXT,"
            " jwtoken TEXT, model TEXT, mac TEXT);"
            "CREATE TABLE tokens (id INTEGER PRIMARY KEY, key TEXT);");
        db.exec("INSERT INTO schema_migrations VALUES (" + std::to_string(c.version) + ", " +
                (c.dirty ? "1" : "0") + ")");
        database::MigrationRunner runner(db);
        ASSERT_TRUE(runner.prepare());
        const auto outcome = runner.up(migrations);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->message, c.error);
        EXPECT_TRUE(outcome.applied.empty());
        EXPECT_FALSE(db.tableExists("configs"));
        SQLite::Statement version(db, "SELECT version, dirty FROM schema_migrations");
        ASSERT_TRUE(version.executeStep());
        EXPECT_EQ(version.getColumn(0).getInt(), c.version);
        EXPECT_EQ(version.getColumn(1).getInt() != 0, c.dirty);
    }
}

TEST_F(MigrationRunnerTest, DownSectionsUndoTheStoreMigrations) {
    const auto migrations = load(database::migrationFiles());
    database::MigrationRunner runner(db);
    ASSERT_TRUE(runner.prepare());
    ASSERT_EQ(runner.up(migrations).applied, (Versions{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(db.tableExists("history_minutes"));
    EXPECT_TRUE(db.tableExists("registrations"));

    auto outcome = runner.down(migrations, 2);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.applied, (Versions{6, 5, 4, 3}));
    EXPECT_FALSE(db.tableExists("registrations"));
    EXPECT_EQ(current().version, 2);
    EXPECT_FALSE(db.tableExists("history_minutes"));
    EXPECT_FALSE(db.tableExists("configs"));
    EXPECT_FALSE(tableHas("devices", "tokenkey"));
    EXPECT_FALSE(tableHas("tokens", "name"));
    EXPECT_TRUE(tableHas("devices", "correctpassword"));

    outcome = runner.down(migrations, 0);
    EXPECT_EQ(outcome.applied, (Versions{2, 1}));
    EXPECT_FALSE(db.tableExists("devices"));
    EXPECT_FALSE(db.tableExists("tokens"));
    EXPECT_EQ(current().version, 0);

    EXPECT_EQ(runner.up(migrations).applied, (Versions{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(tableHas("devices", "tokenkey"));
}

}  // namespace
