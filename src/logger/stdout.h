#pragma once

// Diagnostics that go to standard output instead of the log (the log file's path, the
// database's path, the version at start, and the traces some subsystems print). Every such line
// of the agent goes through here. The three forms match the log's: Print joins like Sprint,
// Println joins with blanks and ends the line, Printf formats. Each call writes its text in one
// piece, so lines of different threads never interleave.
//
// A secret (a password, a token) is never printed whole: pass it through `masked`. Nothing of a
// miner's reply to a credential change is printed at all.

#include <string>
#include <string_view>

#include "common/go_format.h"

namespace logger {

// Writes `text` to standard output as it is; the forms below end up here.
void writeStdout(std::string_view text);

// The secret's first 8 characters (not bytes: a character is never cut) followed by "…", so
// that a trace tells two secrets apart without showing either.
std::string masked(std::string_view secret);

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
