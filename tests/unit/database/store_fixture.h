#pragma once

// A migrated store in a fresh temporary directory, with the log captured beside it.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <memory>

#include "database/connector.h"
#include "support/log_capture.h"

namespace test_support {

inline std::int64_t countRows(const std::filesystem::path& db, const std::string& sql) {
    SQLite::Database handle(db, SQLite::OPEN_READONLY);
    SQLite::Statement query(handle, sql);
    return query.executeStep() ? query.getColumn(0).getInt64() : -1;
}

class StoreTest : public testing::Test {
  protected:
    void SetUp() override {
        store = database::NewDatabaseConnector(log.dir(), "./devices.db");
        ASSERT_FALSE(store->openError());
    }

    std::filesystem::path dbPath() const { return log.dir() / "devices.db"; }

    // Runs raw SQL on a second handle, as another program would.
    void exec(const std::string& sql) const {
        SQLite::Database handle(dbPath(), SQLite::OPEN_READWRITE);
        handle.exec(sql);
    }

    LogCapture log;
    std::unique_ptr<database::Connector> store;
};

}  // namespace test_support
