#pragma once

// Diagnostics that go to standard output instead of the log (the log file's path, the
// database's path, the version at start, and the traces some subsystems print). The three
// forms match the log's: Print joins like Sprint, Println joins with blanks and ends the line,
// Printf formats. Each call writes its text in one piece, so lines of different threads never
// interleave.

#include <string_view>

#include "common/go_format.h"

namespace logger {

void writeStdout(std::string_view text);

template <class... Args>
void Print(const Args&... args) {
    writeStdout(common::Sprint(args...));
}

template <class... Args>
void Println(const Args&... args) {
    writeStdout(common::Sprintln(args...) + "\n");
}

template <class... Args>
void Printf(std::string_view format, const Args&... args) {
    writeStdout(common::Sprintf(format, args...));
}

}  // namespace logger
