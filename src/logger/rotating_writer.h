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

namespace logger {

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
