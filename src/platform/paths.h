#pragma once

#include <filesystem>
#include <functional>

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
// Returns false when it is not a directory afterwards.
bool ensurePrivateDirectory(const std::filesystem::path& dir);

}  // namespace platform
