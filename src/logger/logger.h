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
// thread reports.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <source_location>
#include <stdexcept>
#include <string>
#include <variant>

#include "common/go_format.h"
#include "logger/formatter.h"
#include "logger/line_safety.h"
#include "logger/rotating_writer.h"

namespace logger {

class Logger {
  public:
    using FieldValue = std::variant<std::string, bool, std::int64_t>;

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

  private:
    mutable std::mutex mutex_;
    Level level_ = Level::Debug;
    Formatter formatter_;
    std::map<std::string, FieldValue> fields_;
    std::shared_ptr<LineWriter> output_;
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
