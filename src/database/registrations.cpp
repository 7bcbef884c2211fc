// Registrations under way: the row a registration writes before it asks the cloud.

#include <SQLiteCpp/Statement.h>

#include "database/connector.h"
#include "database/row_reader.h"
#include "database/statements.h"
#include "logger/logger.h"

namespace database {
namespace {

constexpr const char* kBeginRegistration =
    "INSERT OR REPLACE INTO registrations (mac, ip, model, tokenkey, started) "
    "VALUES (?, ?, ?, ?, ?)";
constexpr const char* kSelectRegistrations =
    "SELECT mac, ip, model, tokenkey, started FROM registrations ORDER BY started";
constexpr const char* kDeleteRegistration = "DELETE FROM registrations WHERE lower(mac) = lower(?)";

common::Status readRegistration(SQLite::Statement& row, Registration& registration) {
    RowReader reader(row);
    reader.text(0, registration.MacAddress)
        .text(1, registration.IP)
        .text(2, registration.Model)
        .text(3, registration.TokenKey)
        .integer(4, registration.StartedAt);
    return reader.status();
}

}  // namespace

common::Status Connector::BeginRegistration(const Registration& registration) {
    logger::registerSecret(registration.TokenKey);
    std::lock_guard lock(mutex_);
    auto statement = prepare(kBeginRegistration);
    if (!statement) {
        return std::unexpected(statement.error());
    }
    return detail::execute(*statement, registration.MacAddress, registration.IP, registration.Model,
                           registration.TokenKey, registration.StartedAt);
}

common::Result<std::vector<Registration>> Connector::GetRegistrations() {
    std::lock_guard lock(mutex_);
    auto query = prepare(kSelectRegistrations);
    if (!query) {
        return std::unexpected(query.error());
    }
    std::vector<Registration> registrations;
    for (;;) {
        const auto row = detail::step(*query);
        if (!row) {
            return std::unexpected(row.error());
        }
        if (!*row) {
            return registrations;
        }
        Registration registration;
        if (auto read = readRegistration(*query, registration); !read) {
            return std::unexpected(read.error());
        }
        registrations.push_back(std::move(registration));
    }
}

common::Status Connector::EndRegistration(const std::string& mac) {
    std::lock_guard lock(mutex_);
    auto statement = prepare(kDeleteRegistration);
    if (!statement) {
        return std::unexpected(statement.error());
    }
    return detail::execute(*statement, mac);
}

}  // namespace database
