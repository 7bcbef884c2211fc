#pragma once

// The agent's store: one SQLite database file in the application-support directory, brought up
// to date by the compiled-in migrations at start and shared by every task.
//
// Thread safety: every operation may be called from any thread. The connector holds one lock
// around each statement (prepare, bind, step), so operations never interleave on the handle.
// The operations block: coroutine callers hop onto the blocking pool (common::offload).
//
// Errors are the database's own texts ("UNIQUE constraint failed: devices.id"); each operation
// logs its failures as listed beside it, and no operation retries.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "database/migration_runner.h"
#include "database/records.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace database {

class Connector {
  public:
    // How long a statement waits for a lock another program holds on the file.
    static constexpr int kBusyTimeoutMs = 5000;

    // Opens (creating it 0600 when missing) the database file at `path`. A failure is kept: every
    // later operation reports it. No migration runs here.
    explicit Connector(const std::filesystem::path& path);
    ~Connector();
    Connector(const Connector&) = delete;
    Connector& operator=(const Connector&) = delete;

    const std::optional<common::Error>& openError() const { return open_error_; }
    const std::string& path() const { return path_; }

    // Applies the pending compiled-in migrations and returns their versions. A runner that cannot
    // use the database is fatal (exit status 1); a failing migration is logged and the store
    // stays at the last version that applied.
    std::vector<std::int64_t> migrationBD();

    // --- the checks of a start (store_checks.cpp); none of them writes to the file ---
    // SQLite's quick check of every page; its first complaint as the error.
    common::Status checkIntegrity();
    // The version the migrations left (0 with no version table), and whether it is dirty.
    common::Result<AppliedVersion> appliedVersion();
    // Writes a consistent copy of the whole store to `target` (created 0600; must not exist).
    common::Status copyTo(const std::filesystem::path& target);
    // Applies the pending migrations; the first failure (or refusal) is the error.
    common::Status migrateOrFail();
    // Reads every stored device row to its end: damage anywhere in the table is an error.
    common::Status checkDevicesReadable();

    // Closes the handle; later operations fail with "sql: database is closed".
    void Close();

    // --- settings row ---
    // No row: an empty Config and no error. Logs "database GetConfigBD " on failure.
    common::Result<Config> GetConfig();
    // Logs "database Prepare error: " or "database UpdateConfig " on failure.
    common::Status UpdateConfig(const Config& config);

    // --- tokens ---
    // A row that cannot be read is logged ("database GetToken ") and skipped.
    TokenList GetTokens();
    common::Status InsertToken(const std::string& key, const std::string& name);
    common::Status DeleteToken(std::int64_t id);

    // --- devices ---
    // Stores the device with correctpassword 1. Logs nothing on failure.
    common::Status AppendDevice(std::int64_t id, const std::string& ip, const std::string& user,
                                const std::string& password, const std::string& jwtoken,
                                const std::string& model, const std::string& mac,
                                const std::string& tokenKey);
    common::Status RemoveDevice(std::int64_t id);
    common::Status UpdateDeviceIP(std::int64_t id, const std::string& ip);
    // A missing device reads as an empty Device (ID 0) without error; a row that cannot be read
    // (a NULL in a text column) is an error.
    common::Result<Device> GetDevice(std::int64_t id);
    // Rows that cannot be read are logged ("database GetDevices ") and skipped. When the query
    // itself fails, the failure is logged the same way and the rows read so far are returned.
    std::vector<Device> GetDevices();
    common::Status ChangeDevicePassword(std::int64_t id, const std::string& user,
                                        const std::string& password);
    common::Status ChangeCorrectPassword(std::int64_t id, bool correct);

    // --- the miners' history, one blob per minute ---
    // Stores the minute (replacing a row of the same minute) and drops the rows before
    // `keepFrom`, in one transaction.
    common::Status PutHistoryMinute(std::int64_t minute, const std::string& points,
                                    std::int64_t keepFrom);
    // The rows from minute `from` on, oldest first.
    common::Result<std::vector<HistoryMinute>> GetHistoryMinutes(std::int64_t from);
    // --- registrations under way (registrations.cpp) ---
    // Stores (or replaces) the registration of the miner with its MAC address.
    common::Status BeginRegistration(const Registration& registration);
    // Every registration left, oldest first.
    common::Result<std::vector<Registration>> GetRegistrations();
    // Stores the registered miner (with correctpassword 1) and ends its registration, in one
    // transaction. Fails, storing nothing, when a stored device has that identifier or (case
    // ignored) that MAC address.
    common::Status CompleteRegistration(const Device& device);
    common::Status EndRegistration(const std::string& mac);
    // The stored device with `mac` (case ignored); nothing when none.
    common::Result<std::optional<Device>> GetDeviceByMac(const std::string& mac);

  private:
    // Prepares `sql` on the open handle; with no handle, the open or close error. Call with
    // mutex_ held.
    common::Result<SQLite::Statement> prepare(const char* sql);

    const std::string path_;
    std::mutex mutex_;
    std::unique_ptr<SQLite::Database> db_;
    std::optional<common::Error> open_error_;
    std::optional<common::Error> closed_;
};

// Opens "<supportDir>/<fileName>" (the shell passes "./devices.db"), creating the directory
// (0700) when missing, and runs the migrations. Never fails: errors are logged and a Connector
// is returned in every case.
std::unique_ptr<Connector> NewDatabaseConnector(const std::filesystem::path& supportDir,
                                                std::string_view fileName);

// Opens the agent's store at start, refusing any store the agent cannot trust, before anything
// is written to it: a file SQLite cannot open or whose pages fail the quick check, a migration
// left unfinished (dirty), a schema newer than this agent's, a device table that cannot be read
// to its end. Before a migration changes an existing store, a copy of it is written beside it
// ("devices.db.before-v5"). Logs the path as NewDatabaseConnector does (the shell prints it).
// The error is a sentence for the operator that names the file.
common::Result<std::unique_ptr<Connector>> OpenAgentStore(const std::filesystem::path& supportDir,
                                                          std::string_view fileName);

}  // namespace database
