#pragma once

// A small schema-migration runner for SQL files with Up and Down sections:
//
//   -- +migrate Up
//   ALTER TABLE devices ADD COLUMN tokenkey TEXT;
//   -- +migrate Down
//   ALTER TABLE devices DROP COLUMN tokenkey;
//
// A file's version is the number in front of its name ("0003_add_tokens.sql" is version 3).
// The applied version is kept in `schema_migrations (version, dirty)`, one row holding the newest
// applied version, the layout other migration tools use, so databases they wrote open here and
// the other way round. Each migration runs in a transaction together with the update of that
// row: a failing migration leaves nothing behind and is tried again at the next start. A row
// marked dirty by another tool means that version did not finish: nothing runs then (its first
// half may be in the file already, and running it again could apply it twice), and neither does
// anything on a store whose version is newer than the newest migration here.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/embedded_files.h"
#include "common/error.h"

namespace SQLite {
class Database;
}

namespace database {

// The migrations compiled into the program (generated from src/database/migration/).
std::span<const common::EmbeddedFile> migrationFiles();

struct Migration {
    std::int64_t version = 0;
    std::string name;
    std::string up;
    std::string down;
};

// Every "*.sql" file as a migration, in ascending version order. Fails on a file without a
// version number or without both sections, and on two files with one version.
common::Result<std::vector<Migration>> loadMigrations(std::span<const common::EmbeddedFile> files);

struct AppliedVersion {
    std::int64_t version = 0;  // 0: nothing applied yet
    bool dirty = false;
};

struct MigrationOutcome {
    std::vector<std::int64_t> applied;  // versions applied (or rolled back) by this run, in order
    std::optional<common::Error> error;
};

// Why migrations must not run on a store at `applied` (dirty, or newer than the newest of
// `migrations`, which are in ascending order); nothing when they may.
std::optional<common::Error> refusedVersion(const AppliedVersion& applied,
                                            std::span<const Migration> migrations);

class MigrationRunner {
  public:
    explicit MigrationRunner(SQLite::Database& db) : db_(db) {}

    // Creates the version table when it is missing.
    common::Status prepare();
    common::Result<AppliedVersion> current();
    // Applies, in ascending order, every migration newer than the applied version. A dirty or
    // newer applied version (refusedVersion) is the outcome's error, and nothing runs.
    MigrationOutcome up(std::span<const Migration> migrations);
    // Runs the Down sections of the applied migrations newer than `target`, newest first.
    MigrationOutcome down(std::span<const Migration> migrations, std::int64_t target);

  private:
    void record(std::int64_t version);

    SQLite::Database& db_;
};

}  // namespace database
