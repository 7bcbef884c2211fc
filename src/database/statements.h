#pragma once

// Preparing, binding and executing one statement with the database's errors as values. Only for
// the store's own sources.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <string>

#include "common/error.h"

namespace database::detail {

inline common::Result<SQLite::Statement> prepare(SQLite::Database& db, const char* sql) {
    try {
        return SQLite::Statement(db, sql);
    } catch (const std::exception& e) {
        return common::fail(e.what());
    }
}

inline void bindOne(SQLite::Statement& statement, int index, const std::string& value) {
    statement.bind(index, value);
}
inline void bindOne(SQLite::Statement& statement, int index, std::int64_t value) {
    statement.bind(index, static_cast<std::int64_t>(value));
}
inline void bindOne(SQLite::Statement& statement, int index, int value) {
    statement.bind(index, value);
}
inline void bindOne(SQLite::Statement& statement, int index, bool value) {
    statement.bind(index, value ? 1 : 0);
}

// Binds the values in order and runs the statement to its end.
template <class... Values>
common::Status execute(SQLite::Statement& statement, const Values&... values) {
    try {
        int index = 0;
        (bindOne(statement, ++index, values), ...);
        while (statement.executeStep()) {
        }
        return {};
    } catch (const std::exception& e) {
        return common::fail(e.what());
    }
}

// Steps a query; false at its end, the error when stepping fails.
inline common::Result<bool> step(SQLite::Statement& statement) {
    try {
        return statement.executeStep();
    } catch (const std::exception& e) {
        return common::fail(e.what());
    }
}

}  // namespace database::detail
