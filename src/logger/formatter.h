#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace logger {

enum class Level { Panic, Fatal, Error, Warning, Info, Debug, Trace };

// "panic", "fatal", "error", "warning", "info", "debug", "trace"; anything else "unknown".
std::string_view levelName(Level level);

// One entry as the formatter sees it.
struct Entry {
    Level level = Level::Info;
    std::chrono::system_clock::time_point time;
    std::string message;
    std::string file;      // the caller's source path
    unsigned line = 0;     // the caller's line
    std::string function;  // the caller's function as the compiler names it
    std::map<std::string, std::variant<std::string, bool, std::int64_t>> fields;
};

// Turns an entry into one line. Placeholders are replaced once each (first occurrence), in the
// order %f%, %time%, %msg%, %lvl%, %method%, then one %key% per field: a placeholder inside the
// message is therefore a candidate for the later replacements.
struct Formatter {
    // strftime-style layout of the local time; empty means RFC 3339 with zone offset.
    std::string TimestampFormat;
    // Line template; empty means "[%lvl%]: %time% - %msg% - [%f%] - (%method%)".
    std::string LogFormat;

    std::string Format(const Entry& entry) const;
};

// `time` as the line shows it: `layout` in strftime's form, or RFC 3339 with the zone offset
// when it is empty.
std::string localTimeText(std::chrono::system_clock::time_point time, const std::string& layout);

// The qualified name of a function out of the compiler's full signature:
// "void controller::DeviceController::Run(int)" gives "controller::DeviceController::Run".
std::string qualifiedFunctionName(std::string_view signature);

}  // namespace logger
