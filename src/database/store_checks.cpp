// The checks a store passes before the agent runs on it, and the copy kept before a migration.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/go_format.h"
#include "database/connector.h"
#include "database/statements.h"
#include "logger/logger.h"
#include "platform/paths.h"

namespace database {

// Reads only the first row of the answer: SQLite gives the single text "ok" when it finds nothing,
// and descriptions of problems otherwise. That first description becomes the error, which
// OpenAgentStore puts into its refusal.
common::Status Connector::checkIntegrity() {
    std::lock_guard lock(mutex_);
    auto query = prepare("PRAGMA quick_check");
    if (!query) {
        return std::unexpected(query.error());
    }
    const auto row = detail::step(*query);
    if (!row) {
        return std::unexpected(row.error());
    }
    // A step that yields no row has no column to read, so it becomes "no answer" and fails the
    // comparison below like any other verdict.
    const auto verdict = *row ? query->getColumn(0).getString() : std::string("no answer");
    if (verdict != "ok") {
        return common::fail(verdict);
    }
    return common::ok();
}

// A store without the schema_migrations table is not an error: it gives a default AppliedVersion.
// The table is looked up first because a new store has none yet.
common::Result<AppliedVersion> Connector::appliedVersion() {
    std::lock_guard lock(mutex_);
    // This method uses db_ directly, so a database that did not open has to be caught here; the
    // error kept from opening is preferred to the general text.
    if (!db_) {
        return std::unexpected(open_error_.value_or(common::Error{"database is not open"}));
    }
    try {
        if (!db_->tableExists("schema_migrations")) {
            return AppliedVersion{};
        }
    } catch (const std::exception& e) {
        return common::fail(e.what());
    }
    return MigrationRunner(*db_).current();
}

// Fails when the target already exists, because O_EXCL refuses it. That return comes before the
// cleanup, so an earlier copy is never removed here.
common::Status Connector::copyTo(const std::filesystem::path& target) {
    // Created first, 0600: the copy holds the same passwords and keys as the store.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return common::fail(std::strerror(errno));
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    // VACUUM INTO accepts a target that exists as long as it is empty, so it fills the file
    // created above and the 0600 mode stays. The path is bound as a value and needs no quoting.
    auto copy = prepare("VACUUM INTO ?");
    auto done = copy ? detail::execute(*copy, target.string())
                     : common::Status(std::unexpected(copy.error()));
    // Only a file this call created can be removed here. Leaving a partial one would make the
    // exists() test in OpenAgentStore take it for a finished copy on the next start.
    if (!done) {
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
    }
    return done;
}

// Loads the migrations itself, so it does not depend on the list OpenAgentStore compared. The
// runner is prepared before up() runs, and the first failure ends the method.
common::Status Connector::migrateOrFail() {
    std::lock_guard lock(mutex_);
    if (!db_) {
        return std::unexpected(open_error_.value_or(common::Error{"database is not open"}));
    }
    MigrationRunner runner(*db_);
    if (auto prepared = runner.prepare(); !prepared) {
        return prepared;
    }
    const auto migrations = loadMigrations(migrationFiles());
    if (!migrations) {
        return std::unexpected(migrations.error());
    }
    const auto outcome = runner.up(*migrations);
    if (outcome.error) {
        return std::unexpected(*outcome.error);
    }
    return common::ok();
}

// Steps through the whole table, since a row that cannot be read shows only when the query reaches
// it. The values are not looked at, and an empty table passes.
common::Status Connector::checkDevicesReadable() {
    std::lock_guard lock(mutex_);
    auto query = prepare("SELECT * FROM devices");
    if (!query) {
        return std::unexpected(query.error());
    }
    for (;;) {
        const auto row = detail::step(*query);
        if (!row) {
            return std::unexpected(row.error());
        }
        if (!*row) {
            return common::ok();
        }
    }
}

// Runs the checks in order and returns the store only when all have passed; each refusal is logged
// and returned with the same text, and the Connector is destroyed on the way out. Integrity,
// applied version and refusedVersion come before the copy and the migration, so a refused store is
// not migrated.
common::Result<std::unique_ptr<Connector>> OpenAgentStore(const std::filesystem::path& supportDir,
                                                          std::string_view fileName) {
    const auto path = common::Sprintf("%s/%s", supportDir.string(), fileName);
    const auto refuse = [&](const std::string& why) -> common::Result<std::unique_ptr<Connector>> {
        const auto text = "the store " + path + " " + why;
        logger::error().print(text);
        return common::fail(text);
    };
    if (auto made = platform::ensurePrivateDirectory(supportDir); !made) {
        return refuse("cannot be created: " + made.error().message);
    }
    logger::debug().line("Database opened successfully at", path);
    auto store = std::make_unique<Connector>(path);
    if (store->openError()) {
        return refuse("cannot be opened: " + store->openError()->message);
    }
    if (auto checked = store->checkIntegrity(); !checked) {
        return refuse("is damaged (" + checked.error().message +
                      "); put back a copy of it, or move it away to start with an empty one");
    }
    const auto applied = store->appliedVersion();
    if (!applied) {
        return refuse("cannot be read: " + applied.error().message);
    }
    const auto migrations = loadMigrations(migrationFiles());
    if (!migrations) {
        return refuse("cannot be migrated: " + migrations.error().message);
    }
    if (auto refused = refusedVersion(*applied, *migrations)) {
        return refuse("is refused: " + refused->message);
    }
    // The last migration is taken as the newest, so the list must be in ascending order; the empty
    // test has to come before back(). With version 3 applied and 5 last, a migration is pending
    // and the copy's name ends in ".before-v5". A store at version 0 is migrated without a copy.
    const bool pending = !migrations->empty() && migrations->back().version > applied->version;
    if (pending && applied->version > 0) {
        const auto copy = path + ".before-v" + std::to_string(migrations->back().version);
        std::error_code ec;
        // A copy left by an earlier attempt at the same version is kept, so a retry after a failed
        // migration does not replace it. If exists() itself fails it gives false, and copyTo then
        // decides.
        if (!std::filesystem::exists(copy, ec)) {
            if (auto copied = store->copyTo(copy); !copied) {
                return refuse("was not migrated: no copy of it could be kept first at " + copy +
                              ": " + copied.error().message);
            }
            logger::info().print("database: a copy of the store before its migration is ", copy);
        }
    }
    if (auto migrated = store->migrateOrFail(); !migrated) {
        return refuse("cannot be migrated: " + migrated.error().message);
    }
    logger::debug().print("the migration was successful");
    // Comes after the migration so that the table is read in its new form.
    if (auto readable = store->checkDevicesReadable(); !readable) {
        return refuse("is damaged: not every stored miner can be read (" +
                      readable.error().message + ")");
    }
    // Unfinished registrations only cause warnings, and a failure to read them does not keep the
    // store from being returned.
    if (const auto left = store->GetRegistrations(); left) {
        for (const auto& registration : *left) {
            logger::warning().format(
                "database: the registration of %s (MAC %s) did not finish; the cloud may have the "
                "miner already: add it again to complete it",
                registration.IP, registration.MacAddress);
        }
    }
    return store;
}

}  // namespace database
