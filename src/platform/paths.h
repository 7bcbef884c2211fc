#pragma once

#include <filesystem>
#include <functional>

#include "common/error.h"

namespace platform {

// The agent's application-support directory, which holds the database and the log: `override`
// (--data-dir / VETRA_HUB_HOME) when not empty, otherwise the platform's place.
std::filesystem::path applicationSupportDir(const std::filesystem::path& override = {});

// The platform's place, reading the environment through `getenv`: Linux
// $XDG_DATA_HOME/vetra.hub, else ~/.local/share/vetra.hub; macOS
// ~/Library/Application Support/vetra.hub. Without a home directory the path is relative to the
// working directory.
std::filesystem::path defaultSupportDir(const std::function<const char*(const char*)>& getenv);

// Creates the directory (and its parents) when missing, the directory itself with mode 0700.
// Fails with the system's reason ("Not a directory", "Permission denied") when it is not a
// directory afterwards.
common::Status ensurePrivateDirectory(const std::filesystem::path& dir);

}  // namespace platform
