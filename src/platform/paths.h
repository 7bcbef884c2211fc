#pragma once

#include <filesystem>

namespace platform {

// The agent's application-support directory: `override` when not empty, otherwise the platform's
// place (Linux: $XDG_DATA_HOME/vetra.hub, default ~/.local/share/vetra.hub; macOS:
// ~/Library/Application Support/vetra.hub). Without a home directory the path is relative to
// the working directory.
std::filesystem::path applicationSupportDir(const std::filesystem::path& override = {});

// Creates the directory (and its parents) with mode 0700 when missing. Returns false on failure.
bool ensurePrivateDirectory(const std::filesystem::path& dir);

}  // namespace platform
