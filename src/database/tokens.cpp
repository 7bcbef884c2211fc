/*
 * Lists, adds and deletes rows of the tokens table through prepared statements on the Connector's
 * one database. Each method holds the shared mutex while it prepares and runs its statement, and
 * hands database errors back as values after the detail helpers have caught them. Keys are
 * registered with the logger as secrets both when they are read and when they are added.
 */
#include <SQLiteCpp/Statement.h>

#include "database/connector.h"
#include "database/row_reader.h"
#include "database/statements.h"
#include "logger/logger.h"

namespace database {
namespace {

// The column order must match the indices 0, 1 and 2 that GetTokens passes to the RowReader.
constexpr const char* kSelectTokens = "SELECT id,key, name FROM tokens";
constexpr const char* kInsertToken = "INSERT INTO tokens (key,name) VALUES (?,?)";
constexpr const char* kDeleteToken = "DELETE FROM tokens WHERE id = ?";

}  // namespace

TokenList Connector::GetTokens() {
    std::lock_guard lock(mutex_);
    TokenList list;
    auto query = prepare(kSelectTokens);
    if (!query) {
        logger::error().print("database GetTokens ", query.error());
        list.error = query.error();
        return list;
    }
    for (;;) {
        // A failed step ends the listing, and the tokens read so far are returned together with
        // the error.
        const auto row = detail::step(*query);
        if (!row) {
            logger::error().print("database GetTokens ", row.error());
            list.error = row.error();
            return list;
        }
        if (!*row) {
            return list;
        }
        Token token;
        RowReader reader(*query);
        reader.integer(0, token.ID).text(1, token.Key).text(2, token.Name);
        // Registered before the status check, so that it precedes the log calls for this row.
        logger::registerSecret(token.Key);
        if (auto read = reader.status(); !read) {
            logger::error().print("database GetToken ", read.error());
            list.error = read.error();
            continue;
        }
        list.error.reset();
        logger::debug().format("GetTokens ID %d Name %s", token.ID, token.Name);
        // Moved last, because the log line above still reads the token.
        list.tokens.push_back(std::move(token));
    }
}

common::Status Connector::InsertToken(const std::string& key, const std::string& name) {
    logger::registerSecret(key);
    std::lock_guard lock(mutex_);
    auto statement = prepare(kInsertToken);
    if (!statement) {
        logger::error().print("database InsertToken: ", statement.error());
        return std::unexpected(statement.error());
    }
    auto done = detail::execute(*statement, key, name);
    if (!done) {
        logger::error().print("database InsertToken ", done.error());
    }
    return done;
}

// An id that matches no row still succeeds, since only errors from the statement are reported.
common::Status Connector::DeleteToken(std::int64_t id) {
    std::lock_guard lock(mutex_);
    auto statement = prepare(kDeleteToken);
    if (!statement) {
        return std::unexpected(statement.error());
    }
    auto done = detail::execute(*statement, id);
    if (!done) {
        logger::error().print("database DeleteToken ", done.error());
    }
    return done;
}

}  // namespace database
