#include <SQLiteCpp/Transaction.h>

#include "database/connector.h"
#include "database/statements.h"
#include "logger/logger.h"

namespace database {
namespace {

constexpr const char* kPutMinute =
    "INSERT OR REPLACE INTO history_minutes (minute, points) VALUES (?, ?)";
constexpr const char* kDropOlder = "DELETE FROM history_minutes WHERE minute < ?";
constexpr const char* kSelectMinutes =
    "SELECT minute, points FROM history_minutes WHERE minute >= ? ORDER BY minute";

}  // namespace

common::Status Connector::PutHistoryMinute(std::int64_t minute, const std::string& points,
                                           std::int64_t keepFrom) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return std::unexpected(*closed_);
    }
    if (!db_) {
        return std::unexpected(open_error_.value_or(common::Error{"database is not open"}));
    }
    try {
        SQLite::Transaction transaction(*db_);
        SQLite::Statement put(*db_, kPutMinute);
        put.bind(1, static_cast<std::int64_t>(minute));
        put.bind(2, points.data(), static_cast<int>(points.size()));
        put.exec();
        SQLite::Statement drop(*db_, kDropOlder);
        drop.bind(1, static_cast<std::int64_t>(keepFrom));
        drop.exec();
        transaction.commit();
        return {};
    } catch (const std::exception& e) {
        logger::error().print("database PutHistoryMinute ", e.what());
        return common::fail(e.what());
    }
}

common::Result<std::vector<HistoryMinute>> Connector::GetHistoryMinutes(std::int64_t from) {
    std::lock_guard lock(mutex_);
    auto query = prepare(kSelectMinutes);
    if (!query) {
        logger::error().print("database GetHistoryMinutes ", query.error());
        return std::unexpected(query.error());
    }
    std::vector<HistoryMinute> minutes;
    try {
        query->bind(1, static_cast<std::int64_t>(from));
        while (query->executeStep()) {
            const auto column = query->getColumn(1);
            minutes.push_back({query->getColumn(0).getInt64(),
                               std::string(static_cast<const char*>(column.getBlob()),
                                           static_cast<std::size_t>(column.getBytes()))});
        }
    } catch (const std::exception& e) {
        logger::error().print("database GetHistoryMinutes ", e.what());
        return common::fail(e.what());
    }
    return minutes;
}

}  // namespace database
