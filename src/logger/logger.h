#pragma once

// The process-wide logger `Log` and the three call forms used across the agent:
//
//   logger::error().print("database DeleteToken ", err);      // operands joined (see Sprint)
//   logger::info().line("database UpdateDeviceIP ", ip, id);  // operands joined by blanks
//   logger::debug().format("GetConfig Port %d", port);        // printf-style placeholders
//
// Each call site records its source file, line and function through std::source_location.
// Writes are serialised. A fatal entry is written and then the process exits with status 1; a
// panic entry is written and then thrown as `logger::Panic`, which the recovery guard of the
// thread reports. Both are on disk, with every line before them, before that happens.
//
// With a flush delay (the agent's log: 20 ms), a line that follows another write closely
// reaches the file in a batch, at most that long after it was written; a line after a quiet
// spell goes out at once. At a thousand miners the agent writes thousands of lines a second,
// and one write to the file per line cost more than the formatting. A crash loses at most the
// lines of that last interval; an orderly exit (`flush`) loses none.

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>

#include "common/go_format.h"
#include "logger/formatter.h"
#include "logger/line_safety.h"
#include "logger/line_template.h"
#include "logger/rotating_writer.h"

namespace logger {

// How long a line of the agent's log may wait in memory before it is on disk.
inline constexpr std::chrono::milliseconds kAgentFlushDelay{20};

class Logger {
  public:
    using FieldValue = logger::FieldValue;

    Logger() = default;
    ~Logger();  // pushes what waits to the file

    // Entries below this level (less severe) are dropped.
    void setLevel(Level level);
    Level level() const;
    void setFormatter(Formatter formatter);
    void setField(std::string key, FieldValue value);
    // Takes the writer; lines are written to it one at a time. Without a writer, lines are lost.
    void setOutput(std::shared_ptr<LineWriter> output);
    std::shared_ptr<LineWriter> output() const;

    void write(Level level, const std::source_location& where, std::string message);
    // Pushes buffered lines to the file (before the process exits).
    void flush();
    // Flushes the writer at most `delay` after a line was written, at once when nothing was
    // written for `delay` (zero: after every line, no flushing thread).
    void setFlushDelay(std::chrono::milliseconds delay);

  private:
    // A call site's file, line and function as the line shows them, computed once per site.
    struct SiteText {
        std::string file;    // base name and ':'
        std::string method;  // qualified name
    };
    const SiteText& siteText(const std::source_location& where);
    const std::string& timeText(std::chrono::system_clock::time_point time);
    void formatLine(Level level, const std::source_location& where, std::string_view message);
    void flushLoop();
    void stopFlushing();

    mutable std::mutex mutex_;
    Level level_ = Level::Debug;
    Formatter formatter_;
    std::map<std::string, FieldValue> fields_;
    std::optional<LineTemplate> template_;  // for formatter_ and fields_
    std::shared_ptr<LineWriter> output_;

    // Reused from line to line.
    std::string line_;
    std::string safeMessage_;
    std::string fileAndLine_;
    // Call sites by their function name's and file name's texts (string literals of the
    // program: the same address always holds the same text).
    struct SiteKey {
        const char* file;
        const char* function;
        bool operator==(const SiteKey&) const = default;
    };
    struct SiteKeyHash {
        std::size_t operator()(const SiteKey& key) const {
            return std::hash<const char*>{}(key.file) * 31 + std::hash<const char*>{}(key.function);
        }
    };
    std::unordered_map<SiteKey, SiteText, SiteKeyHash> sites_;
    std::time_t timeSecond_ = -1;
    std::string timeText_;

    std::chrono::milliseconds flushDelay_{0};
    bool unflushed_ = false;
    std::chrono::steady_clock::time_point lastFlush_{};
    bool stopping_ = false;
    std::condition_variable flushWanted_;
    std::thread flusher_;
};

// The one logger of the process.
extern Logger Log;

// Path of the log file in the application-support directory.
std::filesystem::path logFilePath(const std::filesystem::path& supportDir);

// Builds `Log`: prints the log file's path on standard output, sends every line to the rotating
// file writer in `supportDir`, installs the agent's line template with `version` and sets `level`.
void InitLogger(Level level, const std::string& version, const std::filesystem::path& supportDir,
                RotationSettings rotation = {});

// Thrown after a panic entry was written; what() is the entry's message.
class Panic : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One logging site: a level and the caller's position.
class Site {
  public:
    Site(Level level, std::source_location where) : level_(level), where_(where) {}

    template <class... Args>
    void print(const Args&... args) const {
        emit(common::Sprint(args...));
    }
    template <class... Args>
    void line(const Args&... args) const {
        emit(common::Sprintln(args...));
    }
    template <class... Args>
    void format(std::string_view fmt, const Args&... args) const {
        emit(common::Sprintf(fmt, args...));
    }

  private:
    void emit(std::string message) const;

    Level level_;
    std::source_location where_;
};

inline Site panic(std::source_location where = std::source_location::current()) {
    return {Level::Panic, where};
}
inline Site fatal(std::source_location where = std::source_location::current()) {
    return {Level::Fatal, where};
}
inline Site error(std::source_location where = std::source_location::current()) {
    return {Level::Error, where};
}
inline Site warning(std::source_location where = std::source_location::current()) {
    return {Level::Warning, where};
}
inline Site info(std::source_location where = std::source_location::current()) {
    return {Level::Info, where};
}
inline Site debug(std::source_location where = std::source_location::current()) {
    return {Level::Debug, where};
}
inline Site trace(std::source_location where = std::source_location::current()) {
    return {Level::Trace, where};
}

}  // namespace logger
