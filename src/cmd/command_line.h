#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/build_settings.h"

namespace cmd {

using Getenv = std::function<const char*(const char*)>;

struct CommandLine {
    bool version = false;   // --version: print the version and exit
    bool help = false;      // --help: print the options and exit
    bool headless = false;  // --headless, or no display in the environment
    platform::BuildSettings settings;
    std::size_t eventLoops = 0;  // --event-loops; 0: one per CPU the agent may run on
};

// Reads the options over the settings of the build and the environment: an option wins over
// the environment, the environment over the build. An unknown option, a missing value or an
// event-loop count that is not a whole number from 1 to 256 is an error.
common::Result<CommandLine> parseCommandLine(const std::vector<std::string>& args,
                                             const Getenv& getenv);

// True when the environment names a display (DISPLAY or WAYLAND_DISPLAY).
bool hasDisplay(const Getenv& getenv);

// The --help text.
std::string usage();

}  // namespace cmd
