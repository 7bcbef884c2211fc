#include "database/migration_runner.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace database {
namespace {

constexpr std::string_view kUpMarker = "-- +migrate Up";
constexpr std::string_view kDownMarker = "-- +migrate Down";

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) {
        line.remove_prefix(1);
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.remove_suffix(1);
    }
    return line;
}

common::Result<Migration> parseMigration(const common::EmbeddedFile& file) {
    Migration migration{.name = std::string(file.name)};
    std::size_t digits = 0;
    while (digits < file.name.size() &&
           std::isdigit(static_cast<unsigned char>(file.name[digits]))) {
        ++digits;
    }
    if (digits == 0 || digits > 18) {
        return common::fail(migration.name + ": name does not start with a version number");
    }
    migration.version = std::stoll(std::string(file.name.substr(0, digits)));

    enum class Section { None, Up, Down } section = Section::None;
    bool sawUp = false;
    bool sawDown = false;
    std::string_view rest = file.data;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        if (trimmed(line) == kUpMarker) {
            section = Section::Up;
            sawUp = true;
        } else if (trimmed(line) == kDownMarker) {
            section = Section::Down;
            sawDown = true;
        } else if (section == Section::Up) {
            migration.up += line;
        } else if (section == Section::Down) {
            migration.down += line;
        }
    }
    if (!sawUp || !sawDown) {
        return common::fail(migration.name + ": needs an \"" + std::string(kUpMarker) +
                            "\" and a \"" + std::string(kDownMarker) + "\" section");
    }
    return migration;
}

}  // namespace

common::Result<std::vector<Migration>> loadMigrations(std::span<const common::EmbeddedFile> files) {
    std::vector<Migration> migrations;
    std::set<std::int64_t> versions;
    for (const auto& file : files) {
        if (!file.name.ends_with(".sql") || file.name.find('/') != std::string_view::npos) {
            continue;
        }
        auto migration = parseMigration(file);
        if (!migration) {
            return std::unexpected(migration.error());
        }
        if (!versions.insert(migration->version).second) {
            return common::fail(migration->name + ": version " +
                                std::to_string(migration->version) + " appears twice");
        }
        migrations.push_back(std::move(*migration));
    }
    std::sort(migrations.begin(), migrations.end(),
              [](const Migration& a, const Migration& b) { return a.version < b.version; });
    return migrations;
}

common::Status MigrationRunner::prepare() {
    try {
        db_.exec(
            "CREATE TABLE IF NOT EXISTS schema_migrations (version uint64, dirty bool);"
            "CREATE UNIQUE INDEX IF NOT EXISTS version_unique ON schema_migrations (version);");
        return {};
    } catch (const std::exception& e) {
        return common::fail(e.what());
    }
}

common::Result<AppliedVersion> MigrationRunner::current() {
    try {
        SQLite::Statement query(
            db_, "SELECT version, dirty FROM schema_migrations ORDER BY version DESC LIMIT 1");
        AppliedVersion applied;
        if (query.executeStep()) {
            applied.version = query.getColumn(0).getInt64();
            applied.dirty = query.getColumn(1).getInt() != 0;
        }
        return applied;
    } catch (const std::exception& e) {
        return common::fail(e.what());
    }
}

void MigrationRunner::record(std::int64_t version) {
    db_.exec("DELETE FROM schema_migrations");
    if (version > 0) {
        SQLite::Statement insert(db_,
                                 "INSERT INTO schema_migrations (version, dirty) VALUES (?, 0)");
        insert.bind(1, static_cast<std::int64_t>(version));
        insert.exec();
    }
}

std::optional<common::Error> refusedVersion(const AppliedVersion& applied,
                                            std::span<const Migration> migrations) {
    const auto newest = migrations.empty() ? 0 : migrations.back().version;
    if (applied.dirty) {
        return common::Error{"migration " + std::to_string(applied.version) +
                             " is marked dirty: it did not finish, and running it again could "
                             "apply part of it twice"};
    }
    if (applied.version > newest) {
        return common::Error{"the schema version " + std::to_string(applied.version) +
                             " is newer than this agent's newest migration (" +
                             std::to_string(newest) + "): a newer agent wrote it"};
    }
    return std::nullopt;
}

MigrationOutcome MigrationRunner::up(std::span<const Migration> migrations) {
    MigrationOutcome outcome;
    const auto applied = current();
    if (!applied) {
        outcome.error = applied.error();
        return outcome;
    }
    if ((outcome.error = refusedVersion(*applied, migrations))) {
        return outcome;
    }
    for (const auto& migration : migrations) {
        if (migration.version <= applied->version) {
            continue;
        }
        try {
            SQLite::Transaction transaction(db_);
            db_.exec(migration.up);
            record(migration.version);
            transaction.commit();
            outcome.applied.push_back(migration.version);
        } catch (const std::exception& e) {
            outcome.error = common::Error{"migration " + migration.name + " failed: " + e.what()};
            return outcome;
        }
    }
    return outcome;
}

MigrationOutcome MigrationRunner::down(std::span<const Migration> migrations, std::int64_t target) {
    MigrationOutcome outcome;
    const auto applied = current();
    if (!applied) {
        outcome.error = applied.error();
        return outcome;
    }
    for (auto it = migrations.rbegin(); it != migrations.rend(); ++it) {
        if (it->version <= target || it->version > applied->version) {
            continue;
        }
        const auto previous = std::next(it) == migrations.rend() ? 0 : std::next(it)->version;
        try {
            SQLite::Transaction transaction(db_);
            db_.exec(it->down);
            record(previous);
            transaction.commit();
            outcome.applied.push_back(it->version);
        } catch (const std::exception& e) {
            outcome.error = common::Error{"migration " + it->name + " failed: " + e.what()};
            return outcome;
        }
    }
    return outcome;
}

}  // namespace database
