#pragma once

// Running a system command and capturing what it prints, without a shell: the arguments go to
// the program as they are, so no text can turn into another command or option.

#include <span>
#include <string>

#include "common/error.h"

namespace scanner {

// Runs argv[0] (an absolute path; no PATH search) with the given arguments, standard input and
// standard error on /dev/null, and returns its standard output. Errors: "fork/exec <path>: ..."
// when it cannot start, "exit status <n>" or "signal: <name>" when it does not end cleanly.
// Blocks until the command has ended.
common::Result<std::string> runCommandOutput(std::span<const std::string> argv);

}  // namespace scanner
