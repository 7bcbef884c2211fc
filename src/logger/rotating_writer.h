#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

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
    std::uintmax_t maxBytes = 50ULL * 1000 * 1000;   // rotate before the file grows beyond this
    std::chrono::hours maxAge = std::chrono::hours(48);  // rotated files older than this are deleted
    int maxBackups = 3;                               // rotated files kept at most
    bool compress = true;                             // gzip rotated files
};

// Appends lines to one file (created 0600 with its directory 0700 on first write), rotating it
// by size: the full file is renamed with the rotation time before its extension, compressed to
// ".gz", and old rotated files are pruned by count and age.
class RotatingFileWriter final : public LineWriter {
public:
    RotatingFileWriter(std::filesystem::path file, RotationSettings settings);
    ~RotatingFileWriter() override;

    void write(std::string_view line) override;
    void flush() override;

    const std::filesystem::path& path() const { return file_; }

private:
    bool open();
    void rotate();

    std::filesystem::path file_;
    RotationSettings settings_;
    std::FILE* out_ = nullptr;
    std::uintmax_t size_ = 0;
};

}  // namespace logger
