#pragma once

// Diagnostics that go to standard output instead of the log (the log file's path, the
// database's path, the version at start, and the traces some subsystems print). Every such line
// of the agent goes through here. The three forms match the log's: Print joins like Sprint,
// Println joins with blanks and ends the line, Printf formats. Each call writes its text in one
// piece, so lines of different threads never interleave.
//
// Print, Println and Printf write what they compose as safe text (see line_safety.h): secrets the
// process knows masked, control characters escaped, so that text from outside never forges a line.
// A secret the registry does not hold (a short one) goes through `masked` at the call site.
// Nothing of a miner's reply to a credential change is printed at all.

#include <string>
#include <string_view>

#include "common/go_format.h"
#include "logger/line_safety.h"

namespace logger {

// Writes `text` to standard output as it is: for the program's own texts only (the usage).
void writeStdout(std::string_view text);

// Writes `text` with secrets masked and control characters escaped; the forms below end here.
void writeStdoutSafely(std::string_view text);

template <class... Args>
void Print(const Args&... args) {
    writeStdoutSafely(common::Sprint(args...));
}

template <class... Args>
void Println(const Args&... args) {
    writeStdoutSafely(common::Sprintln(args...) + "\n");
}

template <class... Args>
void Printf(std::string_view format, const Args&... args) {
    writeStdoutSafely(common::Sprintf(format, args...));
}

}  // namespace logger
