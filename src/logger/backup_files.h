#pragma once

// Rotated copies of the log file. A rotated copy of "dir/vetrahub.log" made at 05:28:52.123 UTC
// on 2026-12-15 is "dir/vetrahub-2026-12-15T05-28-52.123.log", and ".gz" is appended once it is
// compressed. The time in the name is what ages a copy.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace logger {

struct Backup {
    std::filesystem::path path;
    std::chrono::system_clock::time_point time;
    bool compressed = false;
};

// The name of the copy of `file` rotated at `when`.
std::filesystem::path backupPath(const std::filesystem::path& file,
                                 std::chrono::system_clock::time_point when);

// The rotation time of `name` when it names a rotated copy of `file` (compressed or not).
std::optional<Backup> parseBackup(const std::filesystem::path& file, std::string_view name);

// Every rotated copy of `file` in its directory, newest first.
std::vector<Backup> listBackups(const std::filesystem::path& file);

// Writes `from` gzip-compressed to `to` (created 0600) and removes `from`. On failure `to` is
// removed and `from` stays.
bool gzipFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace logger
