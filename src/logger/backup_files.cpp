/*
 * Names rotated copies of a log file by their rotation time, finds them again by that name and
 * compresses them. The name is the one record of the time: backupPath writes it through stampOf,
 * and parseBackup reads it back through parseStamp, so a change to the format must be made in
 * both. listBackups puts each regular file of the directory through parseBackup and sorts what
 * passes. gzipFile works on two given paths and knows nothing of the naming.
 */
#include "logger/backup_files.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace logger {
namespace {

constexpr std::string_view kGzip = ".gz";

std::string stampOf(std::chrono::system_clock::time_point when) {
    // The count is split into whole seconds for the calendar and a remainder for the suffix:
    // 1234567 ms gives second 1234 and ".567".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char buffer[64];
    const auto n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H-%M-%S", &utc);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms.count() % 1000));
    return std::string(buffer, n) + millis;
}

// The length is checked first because the sscanf widths are upper bounds and would accept shorter
// fields: 19 characters up to the seconds plus 4 for ".123" make 23. A trailing character would
// fill `tail` and raise the result to 8.
std::optional<std::chrono::system_clock::time_point> parseStamp(std::string_view stamp) {
    // 2026-12-15T05-28-52.123
    if (stamp.size() != 23) {
        return std::nullopt;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    char tail = 0;
    const std::string text(stamp);
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d-%2d-%2d.%3d%c", &year, &month, &day, &hour,
                    &minute, &second, &millis, &tail) != 7) {
        return std::nullopt;
    }
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm reads the fields as UTC, the counterpart of gmtime_r in stampOf; mktime would shift
    // the time by the local zone.
    const std::time_t seconds = ::timegm(&utc);
    return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(millis);
}

}  // namespace

std::filesystem::path backupPath(const std::filesystem::path& file,
                                 std::chrono::system_clock::time_point when) {
    return file.parent_path() /
           (file.stem().string() + "-" + stampOf(when) + file.extension().string());
}

std::optional<Backup> parseBackup(const std::filesystem::path& file, std::string_view name) {
    const std::string prefix = file.stem().string() + "-";
    const std::string extension = file.extension().string();
    Backup backup;
    // The ".gz" goes first, since a compressed name ends in ".log.gz" and would fail the extension
    // test below.
    if (name.ends_with(kGzip)) {
        backup.compressed = true;
        name.remove_suffix(kGzip.size());
    }
    if (!name.starts_with(prefix) || !name.ends_with(extension)) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    name.remove_suffix(extension.size());
    const auto time = parseStamp(name);
    if (!time) {
        return std::nullopt;
    }
    backup.time = *time;
    return backup;
}

std::vector<Backup> listBackups(const std::filesystem::path& file) {
    std::vector<Backup> backups;
    std::error_code ec;
    auto dir = file.parent_path();
    // A bare file name has an empty parent path, which the iterator could not open.
    if (dir.empty()) {
        dir = ".";
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file(ec)) {
            continue;
        }
        if (auto backup = parseBackup(file, entry.path().filename().string())) {
            // parseBackup sees a name without its directory, so the path is filled in here.
            backup->path = entry.path();
            backups.push_back(std::move(*backup));
        }
    }
    std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) {
        // The path settles equal times, so a plain copy and its ".gz" have a fixed order, the
        // ".gz" first.
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    return backups;
}

bool gzipFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // From here gzclose also closes `out`; only a failed gzdopen leaves that to this function.
    gzFile gz = ::gzdopen(out, "wb");
    if (gz == nullptr) {
        ::close(out);
        ::close(in);
        std::filesystem::remove(to);
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const auto n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        if (::gzwrite(gz, buffer, static_cast<unsigned>(n)) != static_cast<int>(n)) {
            ok = false;
            break;
        }
    }
    // gzclose stands on the left so that it runs even after a failed copy. It writes out what is
    // still buffered, so the source may be removed only once it has succeeded.
    ok = ::gzclose(gz) == Z_OK && ok;
    ::close(in);
    std::error_code ec;
    if (!ok) {
        std::filesystem::remove(to, ec);
        return false;
    }
    std::filesystem::remove(from, ec);
    return true;
}

}  // namespace logger
