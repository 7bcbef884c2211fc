#include "database/connector.h"

#include <SQLiteCpp/Database.h>
#include <fcntl.h>
#include <unistd.h>

#include "database/migration_runner.h"
#include "database/statements.h"
#include "logger/logger.h"
#include "logger/stdout.h"
#include "platform/paths.h"

namespace database {

Connector::Connector(const std::filesystem::path& path) : path_(path.string()) {
    // SQLite would create the file 0644; the store holds miner passwords and tokens.
    if (const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
        ::close(fd);
    }
    try {
        db_ = std::make_unique<SQLite::Database>(
            path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX);
        // Another program reading the file (an operator's sqlite3 shell, a backup) holds a lock
        // for a moment; without a wait the agent's write would fail and its change be lost.
        db_->setBusyTimeout(kBusyTimeoutMs);
    } catch (const std::exception& e) {
        open_error_ = common::Error{e.what()};
    }
}

Connector::~Connector() = default;

common::Result<SQLite::Statement> Connector::prepare(const char* sql) {
    if (closed_) {
        return std::unexpected(*closed_);
    }
    if (!db_) {
        return std::unexpected(open_error_.value_or(common::Error{"database is not open"}));
    }
    return detail::prepare(*db_, sql);
}

std::vector<std::int64_t> Connector::migrationBD() {
    std::lock_guard lock(mutex_);
    if (!db_ || closed_) {
        logger::fatal().line("Failed to set up migrations:",
                             closed_ ? *closed_ : open_error_.value_or(common::Error{}));
    }
    MigrationRunner runner(*db_);
    if (auto prepared = runner.prepare(); !prepared) {
        logger::fatal().line("Failed to set up migrations:", prepared.error());
    }
    const auto migrations = loadMigrations(migrationFiles());
    if (!migrations) {
        logger::fatal().line("Failed to create sub FS:", migrations.error());
    }
    auto outcome = runner.up(*migrations);
    if (outcome.error) {
        logger::Println("error executing migration", *outcome.error);
        logger::error().line("error executing migration", *outcome.error);
    } else {
        logger::debug().print("the migration was successful");
    }
    return std::move(outcome.applied);
}

void Connector::Close() {
    std::lock_guard lock(mutex_);
    // Every statement lives only within one locked operation, so closing cannot find one
    // unfinished and cannot fail.
    db_.reset();
    closed_ = common::Error{"sql: database is closed"};
}

std::unique_ptr<Connector> NewDatabaseConnector(const std::filesystem::path& supportDir,
                                                std::string_view fileName) {
    const auto path = common::Sprintf("%s/%s", supportDir.string(), fileName);
    platform::ensurePrivateDirectory(supportDir);
    logger::debug().line("Database opened successfully at", path);
    logger::Println(path);
    auto connector = std::make_unique<Connector>(path);
    if (connector->openError()) {
        logger::error().line("NewDatabaseConnector", *connector->openError());
    }
    connector->migrationBD();
    if (connector->openError()) {
        logger::error().line("error migration", *connector->openError());
    }
    return connector;
}

}  // namespace database
