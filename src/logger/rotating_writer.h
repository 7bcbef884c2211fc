#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/error.h"

namespace logger {

// Why the open file `fd` is not the agent's own log: not a regular file, or owned by another
// user; empty when it is. (The readers of the log open it without following links and ask the
// same.)
std::string ownLogFileProblem(int fd);
// Opens the log file for reading on the same terms: the descriptor, or "File not found" when
// there is none, or the reason it is refused ("it is a symbolic link").
common::Result<int> openOwnLogForReading(const std::filesystem::path& file);

// Where formatted lines go. Implementations need not be thread-safe: the logger serialises calls.
class LineWriter {
  public:
    virtual ~LineWriter() = default;
    // Writes one whole line; a line that cannot be written is lost.
    virtual void write(std::string_view line) = 0;
    virtual void flush() = 0;
};

struct RotationSettings {
    std::uintmax_t maxBytes = 50ULL * 1024 * 1024;  // rotate before the file grows beyond this
    std::chrono::hours maxAge =
        std::chrono::hours(48);  // rotated files older than this are deleted
    int maxBackups = 3;          // rotated files kept at most
    bool compress = true;        // gzip rotated files
};

// Appends lines to one file (created 0600, its directory and missing parents created, the
// directory itself 0700, on first write), rotating it by size: the full file is renamed with the
// rotation time before its extension (see backup_files.h) and a fresh file is started.
//
// The file is opened without following a symbolic link, and only when it is a regular file
// owned by this process's user: otherwise nothing is written (one notice on standard error), so
// a link planted in the directory cannot make the agent append to another file. A file deleted
// or replaced under the writer is noticed within a second and opened afresh.
// Compressing and pruning the rotated files (by count and by age) runs on a thread of the writer
// so that a 50 MB gzip never holds up the callers.
class RotatingFileWriter final : public LineWriter {
  public:
    RotatingFileWriter(std::filesystem::path file, RotationSettings settings);
    ~RotatingFileWriter() override;  // finishes pending compression first

    void write(std::string_view line) override;
    void flush() override;

    // Held lines wait in memory until flush() (or until they fill kHeldBytes) and then go to
    // the file in one write; otherwise every line is written at once.
    void holdLines(bool hold) { hold_ = hold; }
    static constexpr std::size_t kHeldBytes = 64 * 1024;

    // Waits until the rotated files have been compressed and pruned.
    void settle();

    const std::filesystem::path& path() const { return file_; }

  private:
    bool open();
    // Closes the file when its name no longer leads to it (deleted, renamed, replaced), at most
    // once a second, so that the next write opens the file of that name again.
    void reopenIfGone();
    void rotate();
    void writeHeld();
    void requestMill();
    void millLoop();
    void millOnce();

    std::filesystem::path file_;
    RotationSettings settings_;
    std::FILE* out_ = nullptr;
    std::uintmax_t size_ = 0;
    // Stamp of the newest copy made by this writer: names must keep growing even when several
    // rotations fall into one millisecond and the pruning has already removed the older ones.
    std::chrono::system_clock::time_point lastStamp_{};
    bool opened_before_ = false;
    bool refusalReported_ = false;
    std::chrono::steady_clock::time_point lastChecked_{};
    bool hold_ = false;
    std::string held_;

    std::mutex mill_mutex_;
    std::condition_variable mill_changed_;
    bool mill_requested_ = false;
    bool milling_ = false;
    bool stopping_ = false;
    std::thread miller_;
};

}  // namespace logger
